#pragma once

// The rules that need nothing but the texts. Each answers the first one that the password breaks.

#include <string_view>

#include "platform/password/CheckPWDPolicy.h"

namespace smPWDAPI {

/// A policy's value; `missing` when it is not stored.
int valueOf(const PwdPolicies& policies, const char* name, int missing = 0);
bool isOn(const PwdPolicies& policies, const char* name);

/// With its ASCII letters in lower case.
template <class String>
String folded(String text)
{
    for (auto& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c += 'a' - 'A';
        }
    }
    return text;
}

/// Length, kinds of character, likeness to the name, and patterns.
PwdPolicyCheckResult checkPwdComponent(const std::string& password, const std::string& userName, bool isSuperUser,
                                       const PwdPolicies& policies);

PwdPolicyCheckResult checkPwdDifference(const std::string& password, const std::string& oldPassword,
                                        const PwdPolicies& policies);

} // namespace smPWDAPI
