#pragma once

#include "db/engine/EngineStatus.h"

namespace Nerbsm {

// What the set cache and the type rights answer besides an `EngineStatus`.

inline constexpr int STATUS_DEVICE_SET_NAME_USED = 1061;
inline constexpr int STATUS_UNKNOWN_SECURITY_OBJECT = 1136;
inline constexpr int STATUS_DEFAULT_DEVICE_SET = 1137; ///< not allowed on the default or the all-objects set
inline constexpr int STATUS_OPERATION_SET_NAME_USED = 1139;
inline constexpr int STATUS_DEFAULT_OPERATION_SET = 1141; ///< not allowed on a default set
inline constexpr int STATUS_WRONG_ACCESS_KIND = 1142;     ///< an application's access in an MO set, or the reverse
inline constexpr int STATUS_INVALID_DEVICE_SET_NAME = 1143;
inline constexpr int STATUS_INVALID_OPERATION_SET_NAME = 1144;
inline constexpr int STATUS_UNKNOWN_ACCESS = 1145;
inline constexpr int STATUS_NESTED_TOO_DEEP = 1152; ///< or a set nested in itself
inline constexpr int STATUS_WRONG_SET_TYPE = 1153;
inline constexpr int STATUS_UNKNOWN_SERIES = 1154;
inline constexpr int STATUS_DIFFERENT_SERIES = 1155;

} // namespace Nerbsm
