#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace Nerb {

using Json = nlohmann::ordered_json;

/// One line, whatever the texts hold: control characters are escaped and bad bytes replaced.
inline std::string jsonLine(const Json& record)
{
    return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace Nerb
