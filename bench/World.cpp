/*
 * Draws users, groups, objects and rights, and works out which accesses a user holds on an object.
 * The constructor draws the world once; heldOn() joins the pairs of a user's groups with the sets
 * of the object, and drawRequest() uses it to find requests whose answer is known beforehand.
 * drawCalls() bundles these with the expected answers. The seeds are fixed, so runs of the same
 * build draw the same.
 */
#include "World.h"

#include <algorithm>
#include <numeric>
#include <set>

#include "runtime/Sequences.h"

namespace Bench {
namespace {

int below(std::size_t limit, std::mt19937& random)
{
    return static_cast<int>(random() % limit);
}

// Draws again on a repeat, so count must not exceed limit, or the loop never ends. The numbers
// come out in ascending order.
std::set<int> distinct(std::size_t count, int limit, std::mt19937& random)
{
    std::set<int> drawn;
    while (drawn.size() < count) {
        drawn.insert(below(limit, random));
    }
    return drawn;
}

template <class Items>
auto anyOf(const Items& items, std::mt19937& random)
{
    return items[below(items.size(), random)];
}

} // namespace

World::World(const Shape& shape)
    : shape(shape),
      groupsOfUser(shape.users),
      pairsOfGroup(shape.groups),
      operationSets(shape.operationSets),
      setOfObject(shape.objects),
      moreSetsOfObject(shape.sharedObjects),
      objectsOfSet(shape.deviceSets)
{
    std::mt19937 random(1);
    for (auto& groups : groupsOfUser) {
        std::ranges::copy(distinct(kGroupsOfUser, shape.groups, random), groups.begin());
    }
    for (auto& pairs : pairsOfGroup) {
        for (const int deviceSet : distinct(shape.pairsOfGroup, shape.deviceSets, random)) {
            pairs.push_back({deviceSet, below(shape.operationSets, random)});
        }
    }
    for (Accesses& accesses : operationSets) {
        for (const int access : distinct(shape.accessesOfSet, kAccesses, random)) {
            accesses.set(access);
        }
    }
    // Shuffled numbers modulo the count of sets spread the objects evenly: 10 objects over 4 sets
    // make sets of 3, 3, 2 and 2. With at least as many objects as sets none is empty, which
    // drawRequest() relies on.
    std::iota(setOfObject.begin(), setOfObject.end(), 0);
    std::ranges::shuffle(setOfObject, random);
    for (int object = 0; object < shape.objects; ++object) {
        setOfObject[object] %= shape.deviceSets;
        objectsOfSet[setOfObject[object]].push_back(object);
    }
    shareObjects(random);
}

void World::shareObjects(std::mt19937& random)
{
    for (int object = 0; object < shape.sharedObjects; ++object) {
        // The count includes the object's own set and falls with its number: from a most of 12,
        // the objects get 12, 6, 4, 3, 2, 2 and then 1.
        const std::size_t sets = std::max(1, shape.mostSetsOfObject / (object + 1));
        std::set<int> others = distinct(std::min<std::size_t>(sets, shape.deviceSets), shape.deviceSets, random);
        others.erase(setOfObject[object]);
        // If the own set was not among those drawn, one must go to make room. For 4 sets and a
        // draw of 1, 5, 8, 9, own set 5 leaves 1, 8, 9, while own set 3 leaves 1, 5, 8.
        while (others.size() + 1 > sets) {
            others.erase(std::prev(others.end()));
        }
        // Ascending, as the binary search in liesIn() needs.
        moreSetsOfObject[object].assign(others.begin(), others.end());
        for (const int set : others) {
            objectsOfSet[set].push_back(object);
        }
    }
}

bool World::liesIn(int object, int deviceSet) const
{
    // The range check guards the index, since only shared objects have an entry in
    // moreSetsOfObject.
    return setOfObject[object] == deviceSet ||
           (object < shape.sharedObjects && std::ranges::binary_search(moreSetsOfObject[object], deviceSet));
}

Nerbsm::AccessInfo World::requestFor(int object, int access)
{
    Nerbsm::AccessInfo request{};
    request.so.classType = Nerbsm::SO_MO;
    request.so.className = kClassName;
    request.so.oid = oid(object).c_str();
    request.accessName = accessName(access).c_str();
    return request;
}

Accesses World::heldOn(int user, int object) const
{
    Accesses held;
    for (const int group : groupsOfUser[user]) {
        for (const Pair& pair : pairsOfGroup[group]) {
            if (liesIn(object, pair.deviceSet)) {
                held |= operationSets[pair.operationSet];
            }
        }
    }
    return held;
}

World::Request World::drawRequest(int user, bool allowed, std::mt19937& random) const
{
    // About half of the refused requests go to an object on which the user holds other accesses,
    // the rest to one where he holds none. This is settled before the loop, so that rejected draws
    // don't shift the shares.
    const bool onHeldObject = allowed || below(2, random) == 0;
    const auto drawObject = [&] {
        const Pair pair = anyOf(pairsOfGroup[anyOf(groupsOfUser[user], random)], random);
        return onHeldObject ? anyOf(objectsOfSet[pair.deviceSet], random) : below(shape.objects, random);
    };
    // Draws until object and access fit, so the world must hold at least one fitting request for
    // this user.
    for (;;) {
        const Request request{drawObject(), below(kAccesses, random)};
        const Accesses held = heldOn(user, request.object);
        if (held.any() == onHeldObject && held[request.access] == allowed) {
            return request;
        }
    }
}

Calls World::drawCalls(int count, int requestsOfCall, int callers) const
{
    std::mt19937 random(2);
    Calls calls(count);
    for (Call& call : calls) {
        call.user = below(callers, random);
        call.userName = userName(call.user);
        call.requests.length(requestsOfCall);
        for (Nerbsm::AccessInfo& request : call.requests) {
            call.allowed.push_back(below(2, random) == 0);
            const auto [object, access] = drawRequest(call.user, call.allowed.back(), random);
            request = requestFor(object, access);
        }
    }
    return calls;
}

} // namespace Bench
