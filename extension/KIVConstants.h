// Names and sizes the extension shares between its classes: its log category, its localization table and the size
// of a thumbnail.
#pragma once

#include "platform/graphics/CGGeometry.h"

inline constexpr const char* KIVLogCategory = "KivNotificationsContent";
inline constexpr const char* KIVLocalizationTableName = "LocalizableNotifications";
// Every thumbnail of the strip, in points.
inline constexpr CGSize KIVThumbnailSize{80, 96};
