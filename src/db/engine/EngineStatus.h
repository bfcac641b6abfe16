#pragma once

namespace Nerbsm {

/// What the database engines answer. The managers pass these codes on among their own, so they convert to `int`.
enum EngineStatus : int {
    STATUS_OK = 0,
    STATUS_ERR = 1025, ///< the connection is unusable, or a statement or the commit failed
    STATUS_UNKNOWN_RELATION_TYPE = 1027,
    STATUS_UNKNOWN_USER = 1044,
    STATUS_UNKNOWN_GROUP = 1045,
    STATUS_UNKNOWN_DEVICE_SET = 1063,
    STATUS_UNKNOWN_ACL = 1133,
    STATUS_UNKNOWN_OPERATION_SET = 1138,
    STATUS_USER_DELETED = 1281,
};

} // namespace Nerbsm
