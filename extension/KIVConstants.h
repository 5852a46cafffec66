// Names the extension shares between its classes: its log category and its localization table.
#pragma once

inline constexpr const char* KIVLogCategory = "KivNotificationsContent";
inline constexpr const char* KIVLocalizationTableName = "LocalizableNotifications";
