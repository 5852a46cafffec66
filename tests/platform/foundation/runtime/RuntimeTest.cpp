/*
 * Exercises the object runtime through a small hierarchy of test classes. RuntimeShape registers
 * properties, instance and class methods, raw implementations with hand-written type encodings,
 * and a protocol conformance. RuntimeSquare adds one method, RuntimeTriangle a factory, and
 * RuntimeSizedShape has neither a factory nor a default constructor. The tests look classes and
 * protocols up by name, check kinds and conformance, perform selectors whose arguments are checked
 * against each method's encoding, and replace, wrap and exchange implementations. Registrations
 * are shared by every test in the process, so a test that swaps an implementation restores it, and
 * the one that adds a method does so only once.
 */
#include "platform/foundation/collections/NSArray.h"
#include "platform/foundation/collections/NSDictionary.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Exception.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/NSNumber.h"
#include "platform/foundation/runtime/NSValue.h"
#include "platform/foundation/text/NSString.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {
// Carries the members that the registration block below exposes by name; events and rawCalls are
// public so a test can see what a performed selector did.
class RuntimeShape : public Object {
  CR_OBJECT_CLASS(RuntimeShape, Object)

public:
  void handleEvent(const Id& event) { events.push_back(event); }
  Id echo(const Id& value) const { return value; }
  // Fixed at 12 so a performed result can be compared with Num(12); this is also the getter of the
  // computed, read-only area property.
  std::int64_t area() const { return 12; }
  // Performing scaled: with a factor of 2 yields 12 * 2 = 24, which the argument-check test
  // expects.
  std::int64_t scaled(std::int64_t factor) const { return 12 * factor; }
  static Id shared() { return Str("shared shape"); }
  // A class-level method that builds the class it is performed on.
  static Id madeWithTitle(const ClassInfo& receiver, Ref<NSString> title) {
    // Built through the receiver rather than RuntimeShape, so a subclass's class object performing
    // this gets an instance of its own class; instantiate raises when the receiver cannot be made
    // as a RuntimeShape.
    Ref<RuntimeShape> made = receiver.instantiate<RuntimeShape>();
    made->setTitle(std::move(title));
    return made;
  }

  Ref<NSString> title() const { return title_; }
  void setTitle(Ref<NSString> title) { title_ = std::move(title); }
  Ref<NSArray> tags() const { return tags_; }
  void setTags(Ref<NSArray> tags) { tags_ = std::move(tags); }
  // The delegate is held weakly, so this getter yields null once its last strong owner lets go.
  Ref<Object> delegate() const { return delegate_.lock(); }
  void setDelegate(Ref<Object> delegate) { delegate_ = delegate; }
  std::int64_t sides() const { return sides_; }
  void setSides(std::int64_t sides) { sides_ = sides; }

  std::vector<Id> events;
  // Bumped only by countRawCall, the shared body of the three methods registered with hand-written
  // encodings.
  int rawCalls = 0;

private:
  Ref<NSString> title_;
  Ref<NSArray> tags_;
  WeakRef<Object> delegate_;
  std::int64_t sides_ = 0;
};

// Declares one method of its own, corners, which its superclass does not respond to.
class RuntimeSquare : public RuntimeShape {
  CR_OBJECT_CLASS(RuntimeSquare, RuntimeShape)

public:
  Id corners() const { return Num(4); }
};

// Shares no ancestor with the shapes except Object, so it is the negative case of kind checks and
// the wrong receiver for a borrowed implementation.
class RuntimeUnrelated : public Object {
  CR_OBJECT_CLASS(RuntimeUnrelated, Object)
};

// Made by its factory, which marks what it made.
class RuntimeTriangle : public RuntimeShape {
  CR_OBJECT_CLASS(RuntimeTriangle, RuntimeShape)

public:
  // Stays false under plain construction, so a true value proves the registered factory made the
  // object.
  bool fromFactory = false;
};

// No factory and no default constructor: it cannot be instantiated.
class RuntimeSizedShape : public RuntimeShape {
  CR_OBJECT_CLASS(RuntimeSizedShape, RuntimeShape)

public:
  // The only constructor takes an argument, which is what leaves this class with no way to be made
  // without a factory.
  explicit RuntimeSizedShape(std::int64_t sides) { setSides(sides); }
};

// Counts the calls of the raw implementations, which must never run when a check fails.
Id countRawCall(Object& self, Selector, std::span<const Id>) {
  // Returns nil to match the void return (v) in every encoding this body is registered under.
  ++static_cast<RuntimeShape&>(self).rawCalls;
  return nullptr;
}
} // namespace

// Order matters here: declaredProperties and declaredInstanceMethods list entries in the order
// they are added, so echo: sits at method index 1 and the area property at index 4.
CR_DEFINE_CLASS_WITH(RuntimeShape, Object, [](ClassInfo& c) {
  c.addProperty<RuntimeShape>("title", &RuntimeShape::title, &RuntimeShape::setTitle);
  // copy() makes the attribute string carry C instead of the & of a strong object property.
  c.addProperty<RuntimeShape>("tags", &RuntimeShape::tags, &RuntimeShape::setTags, PropertyAttributes::copy());
  // weak() gives the attribute W and matches the WeakRef storage of delegate_.
  c.addProperty<RuntimeShape>("delegate", &RuntimeShape::delegate, &RuntimeShape::setDelegate,
                              PropertyAttributes::weak());
  c.addProperty<RuntimeShape>("sides", &RuntimeShape::sides, &RuntimeShape::setSides);
  // computed() marks the property as unstored, so its attribute string has no V_ backing name;
  // read-only adds R.
  c.addReadOnlyProperty<RuntimeShape>("area", &RuntimeShape::area, PropertyAttributes::computed());
  c.addMethod("handleEvent:", &RuntimeShape::handleEvent);
  c.addMethod("echo:", &RuntimeShape::echo);
  c.addMethod("area", &RuntimeShape::area);
  c.addMethod("scaled:", &RuntimeShape::scaled);
  // A raw implementation takes a hand-written encoding: a void return, 32 bytes of arguments, self
  // at offset 0, _cmd at 8 and two objects at 16 and 24.
  c.addMethod("takeTwo:and:", "v32@0:8@16@24", countRawCall);
  // The q argument is a 64-bit signed integer, so performSelector cannot pass an object for it;
  // the value must arrive as a number through invokeSelector.
  c.addMethod("takeCount:", "v24@0:8q16", countRawCall);
  // Only an NSValue boxed with exactly this struct encoding of two doubles is accepted for the
  // argument.
  c.addMethod("takePoint:", "v32@0:8{RuntimePoint=dd}16", countRawCall);
  c.addClassMethod("shared", &RuntimeShape::shared);
  // The receiving ClassInfo is passed as an extra first parameter that the method's encoding does
  // not count.
  c.addClassMethod("madeWithTitle:", &RuntimeShape::madeWithTitle);
  // Adopted by name before the protocol itself is declared further down.
  c.addProtocol("RuntimeFlowDelegate");
})
CR_DEFINE_CLASS_WITH(RuntimeSquare, RuntimeShape, [](ClassInfo& c) { c.addMethod("corners", &RuntimeSquare::corners); })
CR_DEFINE_CLASS(RuntimeUnrelated, Object)
CR_DEFINE_CLASS_WITH(RuntimeTriangle, RuntimeShape, [](ClassInfo& c) {
  // instantiate calls this factory in preference to default construction.
  c.setFactory([] {
    auto made = std::make_shared<RuntimeTriangle>();
    made->fromFactory = true;
    return made;
  });
})
CR_DEFINE_CLASS(RuntimeSizedShape, RuntimeShape)

namespace {
// Declared after the class that adopts the refining protocol: the order of declarations does not matter.
const Protocol& flowDelegate = declareProtocol("RuntimeFlowDelegate", {"RuntimeDelegate", "RuntimeLayoutDelegate"});

// Death-test predicate: the child must have been killed by SIGTRAP or SIGILL rather than exit,
// accepting either of the two signals a trap can raise.
bool trapped(int status) {
  return WIFSIGNALED(status) && (WTERMSIG(status) == SIGTRAP || WTERMSIG(status) == SIGILL);
}
} // namespace

// A class object works as a dictionary key: the one from staticClassInfo and the one from
// NSClassFromString for the same class find the same entry, and the key prints as its class name.
TEST(ClassObjects, KeyDictionariesAndPrintTheirNames) {
  auto shapes = NSMutableDictionary::dictionary();
  shapes->setObject(Str("shapes"), RuntimeShape::staticClassInfo().classObject());
  shapes->setObject(Str("squares"), NSClassFromString("RuntimeSquare"));
  auto square = std::make_shared<RuntimeSquare>();
  EXPECT_EQ(describe(shapes->objectForKey(square->classObject())), "squares");
  EXPECT_EQ(describe(shapes->objectForKey(NSClassFromString("RuntimeShape"))), "shapes");
  // RuntimeUnrelated's class object was never inserted, so the lookup finds nothing.
  EXPECT_EQ(shapes->objectForKey(RuntimeUnrelated::staticClassInfo().classObject()), nullptr);
  EXPECT_EQ(describe(square->classObject()), "RuntimeSquare");
  EXPECT_NE(shapes->description().find("RuntimeSquare = squares;"), std::string::npos) << shapes->description();

  // Equal only to itself; both lookups by name agree.
  EXPECT_TRUE(square->classObject()->isEqual(NSClassFromString("RuntimeSquare").get()));
  EXPECT_FALSE(square->classObject()->isEqual(NSClassFromString("RuntimeShape").get()));
  EXPECT_EQ(NSStringFromClass(*NSClassFromString("RuntimeSquare")), "RuntimeSquare");
  // An unknown name yields null rather than raising.
  EXPECT_EQ(NSClassFromString("NoSuchRuntimeClass"), nullptr);
}

// isKindOfClass walks the superclass chain up to Object, while isMemberOfClass matches the exact
// class only; a name that no class holds is simply false.
TEST(ClassObjects, KindChecksCompareEntries) {
  auto square = std::make_shared<RuntimeSquare>();
  EXPECT_TRUE(square->isKindOfClass(RuntimeShape::staticClassInfo()));
  EXPECT_TRUE(square->isKindOfClass("RuntimeShape"));
  EXPECT_TRUE(square->isKindOfClass(Object::staticClassInfo()));
  EXPECT_FALSE(square->isKindOfClass(RuntimeUnrelated::staticClassInfo()));
  EXPECT_FALSE(square->isKindOfClass("NoSuchRuntimeClass"));
  EXPECT_TRUE(square->isMemberOfClass(RuntimeSquare::staticClassInfo()));
  EXPECT_FALSE(square->isMemberOfClass(RuntimeShape::staticClassInfo()));
  // The check never runs downward: a superclass instance is not a kind of its subclass.
  EXPECT_FALSE(std::make_shared<RuntimeShape>()->isKindOfClass(RuntimeSquare::staticClassInfo()));
}

TEST(ClassObjectsDeathTest, ASecondClassUnderATakenNameStopsTheProcessNamingBoth) {
  // The regular expression escapes the parentheses and accepts any directory before
  // RuntimeTest.cpp, the file recorded for the first registration.
  EXPECT_EXIT(ClassRegistry::shared().registerClass(
                  *new ClassInfo("RuntimeShape", &RuntimeUnrelated::staticClassInfo(), "SecondShape.cpp")),
              trapped,
              "Two classes are named RuntimeShape: RuntimeShape \\(subclass of Object, defined in "
              ".*RuntimeTest.cpp\\) and RuntimeShape \\(subclass of RuntimeUnrelated, defined in SecondShape.cpp\\)");
}

// Only RuntimeShape adopts RuntimeFlowDelegate, so a square conforms through its superclass, and
// through the refinement to both protocols RuntimeFlowDelegate refines.
TEST(Protocols, RefinementIsFoundThroughABaseClassConformance) {
  auto square = std::make_shared<RuntimeSquare>();
  EXPECT_TRUE(square->conformsToProtocol(flowDelegate));
  EXPECT_TRUE(square->conformsToProtocol("RuntimeDelegate"));
  EXPECT_TRUE(square->conformsToProtocol(*protocolNamed("RuntimeLayoutDelegate")));
  EXPECT_FALSE(std::make_shared<RuntimeUnrelated>()->conformsToProtocol("RuntimeDelegate"));
  EXPECT_FALSE(square->conformsToProtocol("NoSuchRuntimeProtocol"));

  // Refinement runs one way only.
  const Protocol& base = *protocolNamed("RuntimeDelegate");
  EXPECT_TRUE(flowDelegate.conformsTo(base));
  EXPECT_FALSE(base.conformsTo(flowDelegate));
  ASSERT_EQ(flowDelegate.refinedProtocols().size(), 2u);
  // Refined protocols keep the order given to declareProtocol, which puts RuntimeLayoutDelegate at
  // index 1.
  EXPECT_EQ(flowDelegate.refinedProtocols()[1]->name(), "RuntimeLayoutDelegate");

  // Through more than one level, and as objects keyed and printed by name.
  declareProtocol("RuntimeDelegate", {"RuntimeRoot"});
  // The redeclaration just above makes RuntimeDelegate refine RuntimeRoot, so the square now
  // reaches a protocol two refinements away.
  EXPECT_TRUE(square->conformsToProtocol("RuntimeRoot"));
  EXPECT_EQ(describe(NSProtocolFromString("RuntimeFlowDelegate")), "RuntimeFlowDelegate");
  EXPECT_EQ(NSStringFromProtocol(flowDelegate), "RuntimeFlowDelegate");
  EXPECT_EQ(NSProtocolFromString("NoSuchRuntimeProtocol"), nullptr);
  auto byProtocol = NSMutableDictionary::dictionary();
  byProtocol->setObject(Num(1), NSProtocolFromString("RuntimeRoot"));
  // After that redeclaration, index 0 of RuntimeDelegate's refinements is RuntimeRoot, whose
  // protocol object finds the entry keyed by the one from NSProtocolFromString.
  EXPECT_TRUE(byProtocol->objectForKey(base.refinedProtocols()[0]->protocolObject())->isEqual(Num(1).get()));
}

// RuntimeFlowDelegate already refines RuntimeDelegate, so letting RuntimeDelegate refine it back
// would close a cycle; the declaration traps instead.
TEST(ProtocolsDeathTest, ARefinementCycleStopsTheProcess) {
  EXPECT_EXIT(declareProtocol("RuntimeDelegate", {"RuntimeFlowDelegate"}), trapped,
              "Protocol RuntimeDelegate cannot refine RuntimeFlowDelegate");
}

TEST(Methods, RespondToAndPerformOwnAndInheritedMethods) {
  auto square = std::make_shared<RuntimeSquare>();
  // respondsToSelector finds methods inherited from superclasses as well as the class's own.
  EXPECT_TRUE(square->respondsToSelector("handleEvent:"));
  EXPECT_TRUE(square->respondsToSelector("corners"));
  EXPECT_FALSE(std::make_shared<RuntimeShape>()->respondsToSelector("corners"));
  EXPECT_TRUE(RuntimeSquare::staticClassInfo().instancesRespondToSelector("echo:"));
  EXPECT_FALSE(square->respondsToSelector("shared")); // a class-level method
  EXPECT_TRUE(square->classObject()->respondsToSelector("shared"));

  auto event = Str("tap");
  // handleEvent: returns void, which performSelector reports as null.
  EXPECT_EQ(square->performSelector("handleEvent:", event), nullptr);
  ASSERT_EQ(square->events.size(), 1u);
  EXPECT_EQ(square->events[0], event);
  // echo: hands back the very object it was given, so pointer equality holds.
  EXPECT_EQ(square->performSelector("echo:", event), event);
  EXPECT_TRUE(square->performSelector("corners")->isEqual(Num(4).get()));
  // area returns a raw 64-bit integer; performSelector boxes the 12 as a number.
  EXPECT_TRUE(square->performSelector("area")->isEqual(Num(12).get()));
  EXPECT_EQ(describe(square->classObject()->performSelector("shared")), "shared shape");

  // Own methods are the ones a class defines itself, in order.
  auto own = RuntimeSquare::staticClassInfo().declaredInstanceMethods();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0]->selector().name(), "corners");
  // echo: was the second addMethod in RuntimeShape's registration block.
  EXPECT_EQ(RuntimeShape::staticClassInfo().declaredInstanceMethods()[1]->selector(), Selector("echo:"));
}

TEST(Methods, AClassMethodReceivesTheClassItIsPerformedOn) {
  // The method is RuntimeShape's; each class object performing it gets an instance of itself.
  const ClassInfo* classes[] = {&RuntimeShape::staticClassInfo(), &RuntimeSquare::staticClassInfo(),
                                &RuntimeTriangle::staticClassInfo()};
  for (const ClassInfo* cls : classes) {
    // Subclasses find madeWithTitle: on their class objects through inheritance.
    Id made = cls->classObject()->performSelector("madeWithTitle:", Str("five"));
    ASSERT_TRUE(made) << cls->name();
    EXPECT_TRUE(made->isMemberOfClass(*cls)) << cls->name() << " made " << made->className();
    EXPECT_EQ(describe(std::static_pointer_cast<RuntimeShape>(made)->title()), "five") << cls->name();
  }
  // The receiver is not an argument: the encoding counts only self, _cmd and the title.
  const Method* method = RuntimeShape::staticClassInfo().classMethod("madeWithTitle:");
  ASSERT_TRUE(method);
  // An object return, 24 bytes of arguments, self at 0, _cmd at 8 and the title at 16.
  EXPECT_EQ(method->typeEncoding(), "@24@0:8@16");
}

TEST(Methods, InstantiatePrefersTheFactoryAndRaisesForAClassItCannotMake) {
  auto triangle = RuntimeTriangle::staticClassInfo().instantiate<RuntimeShape>();
  ASSERT_TRUE(triangle->isMemberOfClass(RuntimeTriangle::staticClassInfo()));
  EXPECT_TRUE(std::static_pointer_cast<RuntimeTriangle>(triangle)->fromFactory);
  // Default construction serves instantiation only: making by name still needs a factory.
  EXPECT_TRUE(RuntimeSquare::staticClassInfo().instantiate<RuntimeSquare>());
  // Without a factory for RuntimeSquare, makeInstance returns null instead of
  // default-constructing.
  EXPECT_EQ(RuntimeSquare::staticClassInfo().makeInstance(), nullptr);

  // Each entry pairs the class named in the expected reason with a call that must raise
  // NSInternalInconsistencyException.
  const std::pair<const ClassInfo*, std::function<void()>> refused[] = {
      {&RuntimeSizedShape::staticClassInfo(),
       [] { RuntimeSizedShape::staticClassInfo().classObject()->performSelector("madeWithTitle:", Str("three")); }},
      // Made, but not of the class asked for.
      {&RuntimeUnrelated::staticClassInfo(), [] { RuntimeUnrelated::staticClassInfo().instantiate<RuntimeShape>(); }},
  };
  for (const auto& [cls, call] : refused) {
    try {
      call();
      // Reached only if the call returned normally.
      ADD_FAILURE() << cls->name() << " was instantiated";
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), NSInternalInconsistencyException);
      EXPECT_NE(e.reason().find(cls->name() + " cannot be instantiated as a RuntimeShape"), std::string::npos)
          << e.reason();
    }
  }
}

// Signatures for typed methods are built from their C++ member function types, while the raw
// takePoint: keeps its hand-written one.
TEST(Methods, SignaturesComeFromTheCppTypes) {
  struct Case {
    const char* selector;
    const char* encoding;
    std::size_t arguments;
    const char* returnType;
    std::size_t returnLength;
  };
  // numberOfArguments counts self and _cmd, so a one-argument selector has 3; the return length is
  // 0 for void and 8 for an object or a 64-bit integer.
  for (const Case& c : {Case{"handleEvent:", "v24@0:8@16", 3, "v", 0}, Case{"echo:", "@24@0:8@16", 3, "@", 8},
                        Case{"area", "q16@0:8", 2, "q", 8}, Case{"scaled:", "q24@0:8q16", 3, "q", 8},
                        Case{"takePoint:", "v32@0:8{RuntimePoint=dd}16", 3, "v", 0}}) {
    SCOPED_TRACE(c.selector);
    const NSMethodSignature* signature = std::make_shared<RuntimeShape>()->methodSignatureForSelector(c.selector);
    ASSERT_NE(signature, nullptr);
    EXPECT_EQ(signature->typeEncoding(), c.encoding);
    EXPECT_EQ(signature->numberOfArguments(), c.arguments);
    EXPECT_EQ(signature->methodReturnType(), c.returnType);
    EXPECT_EQ(signature->methodReturnLength(), c.returnLength);
    // Indexes 0 and 1 are self and _cmd for every method.
    EXPECT_EQ(signature->getArgumentTypeAtIndex(0), "@");
    EXPECT_EQ(signature->getArgumentTypeAtIndex(1), ":");
  }
  EXPECT_EQ(RuntimeShape::staticClassInfo().instanceMethodSignatureForSelector("takePoint:")->getArgumentTypeAtIndex(2),
            "{RuntimePoint=dd}");
  // area takes only self and _cmd, so index 2 is out of range and raises.
  EXPECT_THROW(RuntimeShape::staticClassInfo().instanceMethodSignatureForSelector("area")->getArgumentTypeAtIndex(2),
               Exception);
  EXPECT_EQ(std::make_shared<RuntimeShape>()->methodSignatureForSelector("missing"), nullptr);

  // Each string is malformed in a different way; signatureWithObjCTypes returns null for all of
  // them rather than raising.
  for (const char* malformed : {"", "v", "v16@0", "v24@0:8@16v", "{Open=ii", "[4", "x16@0:8", "v24@0:8@\"Unclosed"})
    EXPECT_FALSE(NSMethodSignature::signatureWithObjCTypes(malformed)) << malformed;
  // Struct members are aligned: the 1-byte c is padded to 8 before q, q takes 8, and the 4-byte i
  // is padded so the size rounds up to 8, giving 8 + 8 + 8 = 24.
  EXPECT_EQ(sizeOfTypeEncoding("{Mixed=cqi}"), 24u);
  // An array is its count times the element size: 3 × 2 bytes for s.
  EXPECT_EQ(sizeOfTypeEncoding("[3s]"), 6u);
  // A union is as large as its largest member, the 4-byte i.
  EXPECT_EQ(sizeOfTypeEncoding("(Either=ci)"), 4u);
}

// The reason uses - for an instance and + for a class, then the class name, the selector and the
// receiver's address printed with %p.
TEST(Methods, MissingMethodsRaiseTheUnrecognizedSelectorException) {
  auto shape = std::make_shared<RuntimeShape>();
  try {
    shape->performSelector("corners");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.name(), NSInvalidArgumentException);
    EXPECT_EQ(e.reason(), Format("-[RuntimeShape corners]: unrecognized selector sent to instance %p",
                                 static_cast<const void*>(shape.get())));
  }
  auto cls = shape->classObject();
  try {
    // handleEvent: is an instance method, so the class object does not respond to it.
    cls->performSelector("handleEvent:", nullptr);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.reason(), Format("+[RuntimeShape handleEvent:]: unrecognized selector sent to class %p",
                                 static_cast<const void*>(cls.get())));
  }
}

// Arguments are checked against the method's encoding before dispatch, so countRawCall must not
// run for any failing case.
TEST(Methods, ArgumentsThatDoNotFitTheEncodingRaiseBeforeAnyCall) {
  auto shape = std::make_shared<RuntimeShape>();
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* reason;
  };
  const Case cases[] = {
      {"too few objects", [&] { shape->performSelector("takeTwo:and:", Str("a")); },
       "-[RuntimeShape takeTwo:and:]: the method takes 2 argument(s) (v32@0:8@16@24) but was called with 1"},
      {"too many objects", [&] { shape->performSelector("handleEvent:", Str("a"), Str("b")); },
       "-[RuntimeShape handleEvent:]: the method takes 1 argument(s) (v24@0:8@16) but was called with 2"},
      {"an object for a number", [&] { shape->performSelector("takeCount:", Num(3)); },
       "-[RuntimeShape takeCount:]: cannot be performed with objects: argument 1 is of type q (v24@0:8q16)"},
      {"text for a number",
       [&] {
         const Id args[] = {Str("3")};
         // invokeSelector turns number objects into integer arguments, but it refuses a string by
         // its class.
         shape->invokeSelector("takeCount:", args);
       },
       "-[RuntimeShape takeCount:]: argument 1 must be of type q, not NSString"},
      {"nothing for a number",
       [&] {
         const Id args[] = {nullptr};
         // nil is refused for a scalar argument.
         shape->invokeSelector("takeCount:", args);
       },
       "-[RuntimeShape takeCount:]: argument 1 must be of type q, not nil"},
      {"a box of another type",
       [&] {
         double xy[3] = {1, 2, 3};
         // The box holds three doubles under a different struct encoding, so being an NSValue is
         // not enough to match {RuntimePoint=dd}.
         const Id args[] = {NSValue::valueWithBytes(xy, "{RuntimeTriple=ddd}")};
         shape->invokeSelector("takePoint:", args);
       },
       "-[RuntimeShape takePoint:]: argument 1 must be of type {RuntimePoint=dd}, not NSValue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.name(), NSInvalidArgumentException);
      EXPECT_EQ(e.reason(), c.reason);
    }
  }
  // Every failing case raised before any raw implementation ran.
  EXPECT_EQ(shape->rawCalls, 0);

  // The same methods with fitting arguments run.
  shape->performSelector("takeTwo:and:", Str("a"), nullptr);
  double xy[2] = {1, 2};
  const Id point[] = {NSValue::valueWithBytes(xy, "{RuntimePoint=dd}")};
  // This box's encoding is exactly the one the method declares, so takePoint: accepts it.
  shape->invokeSelector("takePoint:", point);
  const Id count[] = {Num(3)};
  shape->invokeSelector("takeCount:", count);
  // One call each to takeTwo:and:, takePoint: and takeCount:; nil was accepted for an object
  // argument.
  EXPECT_EQ(shape->rawCalls, 3);
  const Id factor[] = {Num(2)};
  // invokeSelector unboxes 2 into the int64 factor and boxes the result 12 * 2 = 24.
  EXPECT_TRUE(shape->invokeSelector("scaled:", factor)->isEqual(Num(24).get()));
}

TEST(Methods, ATypedImplementationChecksItsReceiverAfterAnExchange) {
  // The unrelated class gets the shape's implementation: calling it must raise, not reinterpret the receiver.
  static bool added = [] {
    // The static initializer above makes this addition happen once per process, even if the test
    // is repeated.
    const_cast<ClassInfo&>(RuntimeUnrelated::staticClassInfo())
        .addMethod("area", "q16@0:8", RuntimeShape::staticClassInfo().instanceMethod("area")->implementation());
    return true;
  }();
  ASSERT_TRUE(added);
  // The borrowed implementation is typed for RuntimeShape and the receiver is a RuntimeUnrelated,
  // so the call raises instead of casting.
  EXPECT_THROW(std::make_shared<RuntimeUnrelated>()->performSelector("area"), Exception);
}

TEST(Methods, AReplacementCanWrapTheImplementationItReplaces) {
  Method* echo = RuntimeShape::staticClassInfo().instanceMethod("echo:");
  Imp original = echo->implementation();
  // The lambda captures the previous implementation by value, so it can still call it after the
  // method's pointer is replaced.
  echo->setImplementation([original](Object& self, Selector cmd, std::span<const Id> args) -> Id {
    Id inner = original(self, cmd, args);
    return Str("wrapped " + describe(inner));
  });
  auto square = std::make_shared<RuntimeSquare>(); // inherits the replaced method
  // RuntimeSquare inherits echo:, so the replacement reaches it without any change to the
  // subclass.
  EXPECT_EQ(describe(square->performSelector("echo:", Str("x"))), "wrapped x");
  // setImplementation returns the implementation it displaces, here the wrapper.
  Imp replaced = echo->setImplementation(original);
  EXPECT_EQ(describe(square->performSelector("echo:", Str("x"))), "x");
  ASSERT_TRUE(replaced);

  Method* area = RuntimeShape::staticClassInfo().instanceMethod("area");
  Method* corners = RuntimeSquare::staticClassInfo().instanceMethod("corners");
  // The swap crosses classes: each Method keeps its selector but runs the other's body, and the
  // second exchange restores both so later tests see the originals.
  exchangeImplementations(*area, *corners);
  EXPECT_TRUE(square->performSelector("corners")->isEqual(Num(12).get()));
  EXPECT_TRUE(square->performSelector("area")->isEqual(Num(4).get()));
  exchangeImplementations(*area, *corners);
  EXPECT_TRUE(square->performSelector("area")->isEqual(Num(12).get()));
}

TEST(Properties, AttributesInDeclarationOrder) {
  const auto& properties = RuntimeShape::staticClassInfo().declaredProperties();
  struct Case {
    const char* name;
    const char* attributes;
  };
  // T gives the type, & a strong object, C copy, W weak, N nonatomic, R read-only and V the
  // backing name, which the computed area lacks.
  const Case expected[] = {{"title", "T@\"NSString\",&,N,V_title"},
                           {"tags", "T@\"NSArray\",C,N,V_tags"},
                           {"delegate", "T@\"Object\",W,N,V_delegate"},
                           {"sides", "Tq,N,V_sides"},
                           {"area", "Tq,R,N"}};
  ASSERT_EQ(properties.size(), std::size(expected));
  for (std::size_t i = 0; i < properties.size(); ++i) {
    EXPECT_EQ(properties[i].name, expected[i].name);
    EXPECT_EQ(properties[i].attributes(), expected[i].attributes);
  }
  EXPECT_TRUE(properties[2].weak());
  // stored is false only for area, the property declared computed.
  EXPECT_FALSE(properties[4].stored);
  EXPECT_TRUE(properties[4].readOnly());
  EXPECT_TRUE(RuntimeSquare::staticClassInfo().declaredProperties().empty());
  // Lookup by name searches superclasses and returns RuntimeShape's own entry, not a copy.
  EXPECT_EQ(RuntimeSquare::staticClassInfo().property("sides"), &properties[3]);
}

TEST(Values, BoxBytesWithTheirTypeEncoding) {
  std::uint64_t status = 0x0102030405060708ull;
  auto box = NSValue::valueWithBytes(&status, "Q");
  EXPECT_EQ(box->objCType(), "Q");
  std::uint64_t back = 0;
  box->getValue(&back, sizeof back);
  EXPECT_EQ(back, status);
  // getValue refuses a buffer smaller than the 8 bytes stored.
  EXPECT_THROW(box->getValue(&back, 4), Exception);
  // The description lists the stored bytes in memory order, so on a little-endian machine the
  // lowest byte comes first.
  EXPECT_EQ(box->description(), "<08070605 04030201>");
  EXPECT_TRUE(box->isEqual(NSValue::valueWithBytes(&status, "Q").get()));
  // Equality needs the same encoding as well as the same bytes.
  EXPECT_FALSE(box->isEqual(NSValue::valueWithBytes(&status, "q").get()));
  EXPECT_EQ(box->hash(), NSValue::valueWithBytes(&status, "Q")->hash());
  // An unclosed struct encoding raises when the box is made.
  EXPECT_THROW(NSValue::valueWithBytes(&status, "{Broken"), Exception);
  EXPECT_TRUE(box->isKindOfClass(NSValue::staticClassInfo()));

  // Numbers are values too, with the platform's codes.
  struct Case {
    Ref<NSNumber> number;
    const char* type;
  };
  // Each factory records the platform's code for its C type; a bool is stored as c.
  for (const Case& c : {Case{NSNumber::numberWithBool(true), "c"}, Case{NSNumber::numberWithInt(-1), "i"},
                        Case{NSNumber::numberWithUnsignedInt(1), "I"}, Case{NSNumber::numberWithLongLong(-1), "q"},
                        Case{NSNumber::numberWithUnsignedLongLong(1), "Q"}, Case{NSNumber::numberWithDouble(1), "d"}}) {
    EXPECT_TRUE(c.number->isKindOfClass("NSValue"));
    EXPECT_EQ(c.number->objCType(), c.type);
  }
  std::int32_t minusOne = 0;
  NSNumber::numberWithInt(-1)->getValue(&minusOne, sizeof minusOne);
  EXPECT_EQ(minusOne, -1);
  // A number and a plain value with the same bytes and encoding still differ, in either order.
  EXPECT_FALSE(NSNumber::numberWithUnsignedLongLong(status)->isEqual(box.get()));
  EXPECT_FALSE(box->isEqual(NSNumber::numberWithUnsignedLongLong(status).get()));
}
