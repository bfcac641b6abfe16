#pragma once

#include <string_view>

/// Writes an entry for operators to var/log/system.log. Never fails.
void Nerb_LOG(int level, std::wstring_view category, int logId, int flag, std::wstring_view detail) noexcept;
