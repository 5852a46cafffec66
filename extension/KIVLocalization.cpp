#include "extension/KIVLocalization.h"

#include "CRKit/device/CRLocalizationTable.h"
#include "extension/KIVConstants.h"
#include "platform/foundation/bundles/NSBundle.h"

Ref<NSDictionary> KIVLocalization::localizationTables() {
  // Leaked on purpose: views of any thread may still read it while the process exits.
  static const Ref<NSDictionary>* tables = new Ref<NSDictionary>(NSDictionary::dictionaryWithObjectsAndKeys({
      {Str(KIVLocalizationTableName),
       CRLocalizationTable::initWithBundle(NSBundle::mainBundle(), KIVLocalizationTableName)},
  }));
  return *tables;
}
