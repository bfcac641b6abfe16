#pragma once

#include <type_traits>

namespace Nerbsm {

/// Hands the caller an empty record or sequence through an `_out` argument, and gives it to be filled.
template <class Out>
auto& allocate(Out& out)
{
    using Value = std::remove_pointer_t<std::remove_reference_t<decltype(out.ptr())>>;
    out = new Value{};
    return *out.ptr();
}

} // namespace Nerbsm
