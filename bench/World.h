#pragma once

#include <array>
#include <bitset>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "idl/Security.h"

namespace Bench {

inline constexpr wchar_t kClassName[] = L"Router";
inline constexpr int kAccesses = 64;
inline constexpr int kGroupsOfUser = 3;
inline constexpr char kOIDPrefix[] = "NE=";

using Accesses = std::bitset<kAccesses>;

/// By default, the large installation.
struct Shape {
    int users = 10'000;
    int groups = 1'000;
    int objects = 100'000;
    int deviceSets = 1'000;
    int operationSets = 20;
    int accessesOfSet = 8;
    int pairsOfGroup = 10;
    /// The first of the objects lie in further sets: the n-th of them, counted from 1, in `mostSetsOfObject / n` sets
    /// in all.
    int sharedObjects = 0;
    int mostSetsOfObject = 1;

    bool operator==(const Shape&) const = default;
};

/// One call of `checkAccess`, and the answers that it must get.
struct Call {
    int user = 0;
    std::string userName;
    Nerbsm::AccessInfoSeq requests;
    std::vector<bool> allowed;
};
using Calls = std::vector<Call>;

/// Who may do what, drawn from a fixed seed. Everything is known by its number, counted from 0.
class World {
public:
    struct Pair {
        int deviceSet;
        int operationSet;
    };

    explicit World(const Shape& shape);

    static std::string userName(int user) { return "user" + std::to_string(user); }
    static std::string oid(int object) { return kOIDPrefix + std::to_string(object); }
    static int objectOf(std::string_view oid) { return std::stoi(std::string(oid.substr(std::strlen(kOIDPrefix)))); }
    static std::wstring accessName(int access) { return L"Operation" + std::to_wstring(access); }
    static Nerbsm::AccessInfo requestFor(int object, int access);

    /// Calls of the first `callers` users. Half of the requests are allowed. Half of the others are near misses: the
    /// user holds another access on that object.
    Calls drawCalls(int count, int requestsOfCall, int callers) const;

    bool liesIn(int object, int deviceSet) const;
    int setsOf(int object) const
    {
        return 1 + (object < shape.sharedObjects ? int(moreSetsOfObject[object].size()) : 0);
    }

    const Shape shape;
    std::vector<std::array<int, kGroupsOfUser>> groupsOfUser;
    std::vector<std::vector<Pair>> pairsOfGroup;
    std::vector<Accesses> operationSets;
    /// The one set of each object that is not shared, and the others of the shared objects, in order.
    std::vector<int> setOfObject;
    std::vector<std::vector<int>> moreSetsOfObject;
    /// Every object that a set lists.
    std::vector<std::vector<int>> objectsOfSet;

private:
    struct Request {
        int object;
        int access;
    };

    void shareObjects(std::mt19937& random);
    Accesses heldOn(int user, int object) const;
    Request drawRequest(int user, bool allowed, std::mt19937& random) const;
};

} // namespace Bench
