#pragma once

// Lets IDL sequences be used like standard containers.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "idl/Security.h"

namespace Nerbsm {

template <class S>
concept IdlSequence = requires(const S& sequence)
{
    sequence.maximum();
    sequence.length();
    sequence[0];
};

/// Walks a sequence by index, since sequences of strings give proxies instead of references.
template <class Sequence>
class SequenceIterator {
public:
    using reference = decltype(std::declval<Sequence&>()[0]);
    using value_type = std::remove_cvref_t<reference>;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using iterator_category = std::forward_iterator_tag;

    SequenceIterator() = default;
    SequenceIterator(Sequence& sequence, CORBA::ULong index) : m_sequence(&sequence), m_index(index) {}

    reference operator*() const { return (*m_sequence)[m_index]; }
    SequenceIterator& operator++()
    {
        ++m_index;
        return *this;
    }
    SequenceIterator operator++(int) { return {*m_sequence, m_index++}; }
    bool operator==(const SequenceIterator&) const = default;

private:
    Sequence* m_sequence = nullptr;
    CORBA::ULong m_index = 0;
};

template <IdlSequence Sequence>
SequenceIterator<Sequence> begin(Sequence& sequence)
{
    return {sequence, 0};
}

template <IdlSequence Sequence>
SequenceIterator<Sequence> end(Sequence& sequence)
{
    return {sequence, sequence.length()};
}

/// Adds an element at the end. A standard string goes into a sequence of IDL strings.
template <IdlSequence Sequence, class Element>
void append(Sequence& sequence, const Element& element)
{
    const CORBA::ULong index = sequence.length();
    sequence.length(index + 1);
    if constexpr (requires { element.c_str(); }) {
        sequence[index] = element.c_str();
    } else {
        sequence[index] = element;
    }
}

/// A sequence of `convert(item)` for each item of a container or another sequence.
template <IdlSequence Sequence, class Items, class Convert = std::identity>
Sequence toSequence(const Items& items, Convert convert = {})
{
    Sequence sequence;
    for (const auto& item : items) {
        append(sequence, std::invoke(convert, item));
    }
    return sequence;
}

template <IdlSequence Sequence, class Item>
Sequence toSequence(std::initializer_list<Item> items)
{
    return toSequence<Sequence, std::initializer_list<Item>>(items);
}

/// A vector of `convert(item)` for each item of a sequence or a container.
template <class Items, class Convert = std::identity>
auto toVector(const Items& items, Convert convert = {})
{
    using std::begin;
    using Result = std::remove_cvref_t<std::invoke_result_t<Convert, decltype(*begin(items))>>;
    constexpr bool isString = std::is_class_v<Result> && std::is_convertible_v<Result, const char*>;
    constexpr bool isWideString = std::is_class_v<Result> && std::is_convertible_v<Result, const wchar_t*>;

    std::vector<std::conditional_t<isString, std::string, std::conditional_t<isWideString, std::wstring, Result>>> out;
    for (const auto& item : items) {
        out.emplace_back(std::invoke(convert, item));
    }
    return out;
}

} // namespace Nerbsm

// A range-for looks for these beside the sequence's type.
namespace Nerbcommon {
using Nerbsm::begin;
using Nerbsm::end;
} // namespace Nerbcommon

namespace Nerbeam {
using Nerbsm::begin;
using Nerbsm::end;
} // namespace Nerbeam
