// CRKill: what the kill detector (CRKillDetector.h) reports about a previous run that was killed from outside.
//
//   if (Ref<CRKill> kill = detector->startWithRunIdentifier(NSUUID::UUID(), didCrash)) {
//     report(kill->runIdentifier(), kill->wasInForeground(), kill->receivedMemoryWarning());
//   }
//
// An immutable value object (CRValueObject.h): equal when its three properties are, and it prints them. The run
// identifier is absent when the stored one was no UUID.
#pragma once

#include "CRKit/errors/CRValueObject.h"
#include "platform/foundation/values/NSUUID.h"

class CRKill : public CRValueObject {
  CR_OBJECT_CLASS(CRKill, CRValueObject)

public:
  CRKill(Ref<NSUUID> runIdentifier, bool wasInForeground, bool receivedMemoryWarning)
      : runIdentifier_(std::move(runIdentifier)), wasInForeground_(wasInForeground),
        receivedMemoryWarning_(receivedMemoryWarning) {}
  static Ref<CRKill> initWithRunIdentifier(Ref<NSUUID> runIdentifier, bool wasInForeground,
                                           bool receivedMemoryWarning) {
    return std::make_shared<CRKill>(std::move(runIdentifier), wasInForeground, receivedMemoryWarning);
  }

  // The killed run's identifier, as that run stored it.
  const Ref<NSUUID>& runIdentifier() const { return runIdentifier_; }
  // True unless the killed run was last seen in the background.
  bool wasInForeground() const { return wasInForeground_; }
  bool receivedMemoryWarning() const { return receivedMemoryWarning_; }

private:
  Ref<NSUUID> runIdentifier_;
  bool wasInForeground_;
  bool receivedMemoryWarning_;
};
