/*
 * Checks a graph whose vertices each belong to one of two partitions and whose edges join only
 * vertices in different partitions. Adjacency is kept per partition as a dictionary from each
 * vertex to a mutable set of neighbours, and each edge must appear in the sets of both of its
 * ends. sampleGraph builds the same small graph for every test, and hasNeighbours compares one
 * vertex's neighbours with expected names. A refused operation is checked by its assertion report
 * and by comparing the graph with a fresh sampleGraph, so a refusal must come before any partial
 * change.
 */
#include "CRKit/collections/CRBipartiteGraph.h"
#include "CollectionsTestSupport.h"
#include "KitAssertions.h"
#include "platform/foundation/runtime/ClassRegistry.h"
#include "platform/foundation/runtime/Format.h"
#include "platform/foundation/runtime/NSCopying.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {
// A subclass declared without a factory.
class LabelledGraph : public CRBipartiteGraph {
  // The subclass adds no state, so its copying and equality come entirely from the base class.
  CR_OBJECT_CLASS(LabelledGraph, CRBipartiteGraph)
};
} // namespace

CR_DEFINE_CLASS(LabelledGraph, CRBipartiteGraph)

namespace {

constexpr const char* kFile = "CRBipartiteGraph";

// An empty list gives an empty set, which differs from the null answered for an unknown vertex.
Ref<NSSet> vertices(std::initializer_list<const char*> names) {
  std::vector<Id> items;
  for (const char* name : names)
    items.push_back(Str(name));
  return std::make_shared<NSSet>(items);
}

// a, b in A; x, y, z in B; edges a-x, a-y, b-x.
Ref<CRBipartiteGraph> sampleGraph() {
  // Vertices must be in their partitions before an edge names them; an edge is added once and
  // shows up at both ends.
  auto graph = CRBipartiteGraph::init();
  for (const char* name : {"a", "b"})
    graph->addVertex(Str(name), CRBipartiteGraphPartitionA);
  for (const char* name : {"x", "y", "z"})
    graph->addVertex(Str(name), CRBipartiteGraphPartitionB);
  graph->addEdgesBetweenVertex(Str("a"), vertices({"x", "y"}));
  graph->addEdgesBetweenVertex(Str("b"), vertices({"x"}));
  return graph;
}

::testing::AssertionResult hasNeighbours(const CRBipartiteGraph& graph, const char* vertex,
                                         std::initializer_list<const char*> expected) {
  // A null answer means the vertex is unknown and fails even when no neighbours are expected, so
  // {} asserts a present vertex without edges.
  const Ref<NSSet> actual = graph.verticesAdjacentToVertex(Str(vertex));
  if (actual && actual->isEqual(vertices(expected).get()))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << vertex << " has neighbours " << describe(actual);
}

TEST(CRBipartiteGraph, EdgesAreKeptAtBothEnds) {
  auto graph = sampleGraph();
  EXPECT_TRUE(hasNeighbours(*graph, "a", {"x", "y"}));
  EXPECT_TRUE(hasNeighbours(*graph, "b", {"x"}));
  EXPECT_TRUE(hasNeighbours(*graph, "x", {"a", "b"}));
  EXPECT_TRUE(hasNeighbours(*graph, "y", {"a"}));
  EXPECT_TRUE(hasNeighbours(*graph, "z", {}));
  // An unknown vertex answers null rather than an empty set, and its partition is None.
  EXPECT_EQ(graph->verticesAdjacentToVertex(Str("q")), nullptr);
  EXPECT_TRUE(graph->verticesInPartitionA()->isEqual(vertices({"a", "b"}).get()));
  EXPECT_TRUE(graph->verticesInPartitionB()->isEqual(vertices({"x", "y", "z"}).get()));
  EXPECT_EQ(graph->partitionOfVertex(Str("a")), CRBipartiteGraphPartitionA);
  EXPECT_EQ(graph->partitionOfVertex(Str("z")), CRBipartiteGraphPartitionB);
  EXPECT_EQ(graph->partitionOfVertex(Str("q")), CRBipartiteGraphPartitionNone);
}

TEST(CRBipartiteGraph, AnswersCopiesOfItsSets) {
  auto graph = sampleGraph();
  auto neighbours = graph->verticesAdjacentToVertex(Str("a"));
  auto partitionB = graph->verticesInPartitionB();
  graph->addEdgesBetweenVertex(Str("a"), vertices({"z"}));
  graph->addVertex(Str("w"), CRBipartiteGraphPartitionB);
  // Sets answered earlier keep their old contents after the graph changes, and they are immutable.
  EXPECT_TRUE(neighbours->isEqual(vertices({"x", "y"}).get()));
  EXPECT_FALSE(neighbours->isKindOfClass("NSMutableSet"));
  EXPECT_EQ(partitionB->count(), 3u);
}

TEST(CRBipartiteGraph, AddingAVertexAgainToItsPartitionKeepsItsEdges) {
  auto graph = sampleGraph();
  // Adding a vertex again to its own partition is accepted and keeps its neighbour set.
  graph->addVertex(Str("a"), CRBipartiteGraphPartitionA);
  EXPECT_TRUE(hasNeighbours(*graph, "a", {"x", "y"}));
  EXPECT_TRUE(graph->isEqual(sampleGraph().get()));
}

TEST(CRBipartiteGraph, RefusesAVertexInTheOtherPartitionOrAnInvalidPartition) {
  const char* method = "-[CRBipartiteGraph addVertex:toPartition:]";
  auto graph = sampleGraph();
  // The messages number A as 0 and B as 1; any partition outside the edge maps' index range, such
  // as 2 or -1, fails the range check.
  EXPECT_TRUE(isParameterAssertion(raisedBy([&] { graph->addVertex(Str("a"), CRBipartiteGraphPartitionB); }),
                                   "partition == partitionOfVertex", method, kFile,
                                   "Attempting to add vertex (a) existing in partition (0) to partition (1)"));
  for (std::int64_t partition : {std::int64_t{2}, std::int64_t{-1}}) {
    SCOPED_TRACE(partition);
    EXPECT_TRUE(isParameterAssertion(raisedBy([&] { graph->addVertex(Str("new"), partition); }),
                                     "partition >= 0 && partition < (NSInteger)self.edgeMaps.count", method, kFile,
                                     Format("Invalid partition (%ld) provided", static_cast<long>(partition))));
  }
  EXPECT_TRUE(graph->isEqual(sampleGraph().get()));
}

TEST(CRBipartiteGraph, OppositePartition) {
  auto graph = CRBipartiteGraph::init();
  EXPECT_EQ(graph->oppositePartition(CRBipartiteGraphPartitionA), CRBipartiteGraphPartitionB);
  EXPECT_EQ(graph->oppositePartition(CRBipartiteGraphPartitionB), CRBipartiteGraphPartitionA);
  // None has no opposite and is refused rather than mapped to a partition.
  EXPECT_TRUE(isParameterAssertion(raisedBy([&] { graph->oppositePartition(CRBipartiteGraphPartitionNone); }),
                                   "partition != CRBipartiteGraphPartitionNone",
                                   "-[CRBipartiteGraph oppositePartition:]", kFile,
                                   "Attempting to compute opposite partition of CRBipartiteGraphPartitionNone"));
}

// Every refused edge operation names its rule and leaves the graph exactly as it was.
TEST(CRBipartiteGraph, RefusedEdgeOperationsChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(CRBipartiteGraph&)> call;
    const char* condition;
    const char* method;
    const char* message;
  };
  const char* validate = "-[CRBipartiteGraph validateVertices:inPartition:]";
  const char* opposite = "-[CRBipartiteGraph oppositePartition:]";
  const char* noneMessage = "Attempting to compute opposite partition of CRBipartiteGraphPartitionNone";
  // Validation names the offending subset of the given vertices and the partition opposite the
  // source vertex; a null set shows as (null). A source vertex outside the graph has partition
  // None, so oppositePartition refuses it first.
  const std::vector<Case> cases = {
      {"edge within one partition",
       [](auto& g) {
         // z is a valid target, but b is in A like a; the whole call is refused, so the edge a-z
         // is not added either.
         g.addEdgesBetweenVertex(Str("a"), vertices({"z", "b"}));
       },
       kAssertionAlwaysFails, validate,
       "Certain vertices ({(\n    b\n)}) of given vertices ({(\n    z,\n    b\n)}) are not among vertices ({(\n    x,\n"
       "    y,\n    z\n)}) of partition (1)"},
      {"edge to a vertex outside the graph", [](auto& g) { g.removeEdgesBetweenVertex(Str("x"), vertices({"q"})); },
       kAssertionAlwaysFails, validate,
       "Certain vertices ({(\n    q\n)}) of given vertices ({(\n    q\n)}) are not among vertices ({(\n    a,\n"
       "    b\n)}) of partition (0)"},
      {"absent set of vertices", [](auto& g) { g.addEdgesBetweenVertex(Str("z"), nullptr); }, kAssertionAlwaysFails,
       validate,
       "Certain vertices ((null)) of given vertices ((null)) are not among vertices ({(\n    a,\n    b\n)}) of "
       "partition (0)"},
      {"adding from a vertex outside the graph", [](auto& g) { g.addEdgesBetweenVertex(Str("q"), vertices({"x"})); },
       "partition != CRBipartiteGraphPartitionNone", opposite, noneMessage},
      {"removing from a vertex outside the graph",
       [](auto& g) { g.removeEdgesBetweenVertex(Str("q"), vertices({"x"})); },
       "partition != CRBipartiteGraphPartitionNone", opposite, noneMessage},
      {"an edge added twice",
       [](auto& g) {
         // z is new and x is already a neighbour of a; because existing neighbours are checked
         // before anything is inserted, neither edge is added.
         g.addEdgesBetweenVertex(Str("a"), vertices({"z", "x"}));
       },
       "!intersectionSet.count", "-[CRBipartiteGraph addEdgesFromVertex:inPartition:toVertices:]",
       "Attempting to add already existing edge from (a) to vertex (x)"},
      // x-a exists and goes first; y-b does not: removing edge by edge would have taken x-a from x's side only.
      {"one missing edge among several",
       [](auto& g) {
         // The report names y, the vertex without an edge to b, and the method name shows that
         // removal runs from the given vertices towards b.
         g.removeEdgesBetweenVertex(Str("b"), vertices({"x", "y"}));
       },
       "[adjacentVertices containsObject:vertex]", "-[CRBipartiteGraph removeEdgesFromVertices:inPartition:toVertex:]",
       "Attempting to remove non-existent edge from vertex (y) to vertex (b)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto graph = sampleGraph();
    EXPECT_TRUE(isParameterAssertion(raisedBy([&] { c.call(*graph); }), c.condition, c.method, kFile, c.message));
    EXPECT_TRUE(graph->isEqual(sampleGraph().get()));
    // x's set is checked as well, because several of the cases touch it.
    EXPECT_TRUE(hasNeighbours(*graph, "x", {"a", "b"}));
  }
}

TEST(CRBipartiteGraph, RemovesSeveralEdgesFromBothEnds) {
  auto graph = sampleGraph();
  // Removal clears both sides: x loses a and b, and each of them loses x.
  graph->removeEdgesBetweenVertex(Str("x"), vertices({"a", "b"}));
  EXPECT_TRUE(hasNeighbours(*graph, "x", {}));
  EXPECT_TRUE(hasNeighbours(*graph, "a", {"y"}));
  EXPECT_TRUE(hasNeighbours(*graph, "b", {}));
  // An empty set of vertices removes nothing and is not refused.
  graph->removeEdgesBetweenVertex(Str("a"), vertices({}));
  EXPECT_TRUE(hasNeighbours(*graph, "a", {"y"}));
}

TEST(CRBipartiteGraph, RemovingAVertexRemovesItFromEveryNeighbourSet) {
  auto graph = sampleGraph();
  // x disappears from its partition and from every neighbour's set.
  graph->removeVertex(Str("x"));
  EXPECT_EQ(graph->partitionOfVertex(Str("x")), CRBipartiteGraphPartitionNone);
  EXPECT_EQ(graph->verticesAdjacentToVertex(Str("x")), nullptr);
  EXPECT_TRUE(hasNeighbours(*graph, "a", {"y"}));
  EXPECT_TRUE(hasNeighbours(*graph, "b", {}));
  EXPECT_TRUE(graph->verticesInPartitionB()->isEqual(vertices({"y", "z"}).get()));

  auto before = graph->copy();
  // Removing the same vertex again, or a vertex that was never in the graph, is ignored, and the
  // graph stays equal to the copy.
  graph->removeVertex(Str("x"));
  graph->removeVertex(Str("q"));
  EXPECT_TRUE(graph->isEqual(before.get()));
}

TEST(CRBipartiteGraph, AReplacementTakesOverPartitionAndEdges) {
  auto graph = sampleGraph();
  // x2 takes x's partition and its neighbour set, and each neighbour's set swaps x for x2.
  graph->replaceVertex(Str("x"), Str("x2"));
  EXPECT_EQ(graph->partitionOfVertex(Str("x")), CRBipartiteGraphPartitionNone);
  EXPECT_EQ(graph->partitionOfVertex(Str("x2")), CRBipartiteGraphPartitionB);
  EXPECT_TRUE(hasNeighbours(*graph, "x2", {"a", "b"}));
  EXPECT_TRUE(hasNeighbours(*graph, "a", {"x2", "y"}));
  EXPECT_TRUE(hasNeighbours(*graph, "b", {"x2"}));
}

TEST(CRBipartiteGraph, RefusesAReplacementOfAMissingVertexOrByAPresentOne) {
  const char* method = "-[CRBipartiteGraph replaceVertex:byVertex:]";
  auto graph = sampleGraph();
  EXPECT_TRUE(isParameterAssertion(raisedBy([&] { graph->replaceVertex(Str("q"), Str("r")); }),
                                   "partitionOfVertexToReplace != CRBipartiteGraphPartitionNone", method, kFile,
                                   "Attempting to replace non-existing vertex (q)"));
  // Only a new vertex may take over; the message gives x's partition 1 and a's partition 0.
  EXPECT_TRUE(isParameterAssertion(
      raisedBy([&] { graph->replaceVertex(Str("x"), Str("a")); }),
      "partitionOfNewVertex == CRBipartiteGraphPartitionNone", method, kFile,
      "Attempting to replace vertex (x) in partition (1) by vertex (a) already existing in partition (0)"));
  EXPECT_TRUE(graph->isEqual(sampleGraph().get()));
}

// Absent vertices on either side are refused before the old vertex or any of its edges go.
TEST(CRBipartiteGraph, RefusesAReplacementWithAnAbsentVertexAndChangesNothing) {
  const char* method = "-[CRBipartiteGraph replaceVertex:byVertex:]";
  struct Case {
    const char* name;
    Id old;
    Id replacement;
    const char* condition;
    const char* message;
  };
  // A null new vertex fails a plain presence check with an empty message, whether or not the old
  // vertex has edges; a null old vertex has partition None and shows as (null).
  const std::vector<Case> cases = {
      {"absent new vertex", Str("x"), nullptr, "newVertex", ""},
      {"absent new vertex for a vertex without edges", Str("z"), nullptr, "newVertex", ""},
      {"absent old vertex", nullptr, Str("r"), "partitionOfVertexToReplace != CRBipartiteGraphPartitionNone",
       "Attempting to replace non-existing vertex ((null))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto graph = sampleGraph();
    EXPECT_TRUE(isParameterAssertion(raisedBy([&] { graph->replaceVertex(c.old, c.replacement); }), c.condition, method,
                                     kFile, c.message));
    EXPECT_TRUE(graph->isEqual(sampleGraph().get()));
    EXPECT_TRUE(hasNeighbours(*graph, "x", {"a", "b"}));
    EXPECT_TRUE(hasNeighbours(*graph, "z", {}));
  }
}

TEST(CRBipartiteGraph, EqualityLooksAtPartitionsAndNeighbours) {
  auto graph = sampleGraph();
  EXPECT_TRUE(graph->isEqual(sampleGraph().get()));
  EXPECT_EQ(graph->hash(), sampleGraph()->hash());

  auto fewerEdges = sampleGraph();
  fewerEdges->removeEdgesBetweenVertex(Str("b"), vertices({"x"}));
  EXPECT_FALSE(graph->isEqual(fewerEdges.get()));

  // The same vertices and edges with the partitions swapped.
  auto swapped = CRBipartiteGraph::init();
  for (const char* name : {"a", "b"})
    swapped->addVertex(Str(name), CRBipartiteGraphPartitionB);
  for (const char* name : {"x", "y", "z"})
    swapped->addVertex(Str(name), CRBipartiteGraphPartitionA);
  swapped->addEdgesBetweenVertex(Str("a"), vertices({"x", "y"}));
  swapped->addEdgesBetweenVertex(Str("b"), vertices({"x"}));
  EXPECT_FALSE(graph->isEqual(swapped.get()));

  // Neither the graph's own edge maps nor null count as equal.
  EXPECT_FALSE(graph->isEqual(graph->edgeMaps().get()));
  EXPECT_FALSE(graph->isEqual(nullptr));
}

TEST(CRBipartiteGraph, ACopyIsEqualAndIndependent) {
  auto graph = sampleGraph();
  // copyObject goes through the copying protocol and must answer a new graph equal in value and
  // hash.
  auto copied = as<CRBipartiteGraph>(copyObject(graph));
  ASSERT_TRUE(copied);
  EXPECT_NE(copied, graph);
  EXPECT_TRUE(copied->isEqual(graph.get()));
  EXPECT_EQ(copied->hash(), graph->hash());

  // New sets, holding the very same vertex objects.
  auto original = std::static_pointer_cast<NSDictionary>(graph->edgeMaps()->objectAtIndex(0));
  auto duplicate = std::static_pointer_cast<NSDictionary>(copied->edgeMaps()->objectAtIndex(0));
  const Id originalSet = original->objectForKey(Str("a"));
  const Id copiedSet = duplicate->objectForKey(Str("a"));
  EXPECT_NE(originalSet, copiedSet);
  EXPECT_TRUE(copiedSet->isKindOfClass("NSMutableSet"));
  // member answers the element that is stored, so equal pointers show that both graphs hold the
  // same x object.
  EXPECT_EQ(std::static_pointer_cast<NSSet>(copiedSet)->member(Str("x")),
            std::static_pointer_cast<NSSet>(originalSet)->member(Str("x")));

  // Changes to the copy must leave the original equal to a fresh sample, with z still having no
  // neighbours.
  copied->addEdgesBetweenVertex(Str("a"), vertices({"z"}));
  copied->addVertex(Str("c"), CRBipartiteGraphPartitionA);
  EXPECT_TRUE(graph->isEqual(sampleGraph().get()));
  EXPECT_TRUE(hasNeighbours(*graph, "z", {}));
}

TEST(CRBipartiteGraph, ASubclassCopiesToItsOwnClassAndStaysEqualBothWays) {
  auto graph = std::make_shared<LabelledGraph>();
  graph->addVertex(Str("a"), CRBipartiteGraphPartitionA);
  graph->addVertex(Str("x"), CRBipartiteGraphPartitionB);
  graph->addEdgesBetweenVertex(Str("a"), vertices({"x"}));
  // The graph's own copy method and the copying protocol must both build a LabelledGraph, and
  // equality must hold in both directions.
  const Ref<CRBipartiteGraph> copies[] = {graph->copy(), as<CRBipartiteGraph>(copyObject(graph))};
  for (const auto& copied : copies) {
    ASSERT_TRUE(copied);
    EXPECT_NE(copied, graph);
    EXPECT_TRUE(copied->isMemberOfClass(LabelledGraph::staticClassInfo())) << copied->className();
    EXPECT_TRUE(graph->isEqual(copied.get()));
    EXPECT_TRUE(copied->isEqual(graph.get()));
    EXPECT_TRUE(hasNeighbours(*copied, "a", {"x"}));
  }
}

} // namespace
