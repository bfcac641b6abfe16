#include "statictype/Catalogue.h"

namespace Nerbsm {
namespace {

template <class Map, class Key>
typename Map::mapped_type valueOrNone(const Map& map, const Key& key)
{
    const auto found = map.find(key);
    return found == map.end() ? typename Map::mapped_type{} : found->second;
}

} // namespace

void Catalogue::addClass(const SOType& type)
{
    Class& added = m_classes.emplace_back();
    added.type = std::make_shared<SOType>(type);
    m_classesByName[type.getClassName()].push_back(&added);
    m_classByID.emplace(type.getTypeID(), added.type.get());
}

bool Catalogue::addAccess(SOClassType classType, std::wstring_view className, const std::wstring& accessName,
                          std::int32_t accessID, short bit)
{
    Class* owner = findClass(classType, className);
    if (!owner) {
        return false;
    }
    const AccessType* access = &m_accesses.emplace_back(owner->type, accessName, accessID, bit);
    owner->accesses.push_back(access);
    owner->accessByName.emplace(accessName, access);
    owner->type->setAccess(accessID, bit);
    m_accessByID.emplace(accessID, access);
    if (accessName == SMGlobalInfo::getManagedRight()) {
        m_managedAccessByClass.emplace(owner->type->getTypeID(), accessID);
    }
    return true;
}

Catalogue::Class* Catalogue::findClass(SOClassType classType, std::wstring_view className) const
{
    if (const auto named = m_classesByName.find(className); named != m_classesByName.end()) {
        for (Class* candidate : named->second) {
            if (candidate->type->getClassType() == classType) {
                return candidate;
            }
        }
    }
    return nullptr;
}

const SOType* Catalogue::getSOType(SOClassType classType, std::wstring_view className) const
{
    const Class* found = findClass(classType, className);
    return found ? found->type.get() : nullptr;
}

const SOType* Catalogue::getSOType(std::wstring_view className) const
{
    const auto named = m_classesByName.find(className);
    return named == m_classesByName.end() ? nullptr : named->second.front()->type.get();
}

const SOType* Catalogue::getSOType(std::int32_t typeID) const
{
    return valueOrNone(m_classByID, typeID);
}

const AccessType* Catalogue::getAccessType(SOClassType classType, std::wstring_view className,
                                           std::wstring_view accessName) const
{
    const Class* owner = findClass(classType, className);
    return owner ? valueOrNone(owner->accessByName, accessName) : nullptr;
}

const AccessType* Catalogue::getAccessType(std::int32_t accessID) const
{
    return valueOrNone(m_accessByID, accessID);
}

std::int32_t Catalogue::getMOManagedAccessID(std::int32_t typeID) const
{
    return valueOrNone(m_managedAccessByClass, typeID);
}

std::vector<SOType> Catalogue::classesOfSeries(std::int32_t seriesID) const
{
    std::vector<SOType> members;
    for (const Class& each : m_classes) {
        if (each.type->getSeriesID() == seriesID) {
            members.push_back(*each.type);
        }
    }
    return members;
}

std::vector<AccessType> Catalogue::accessesOf(SOClassType classType, std::wstring_view className) const
{
    std::vector<AccessType> named;
    if (const Class* owner = findClass(classType, className)) {
        for (const AccessType* access : owner->accesses) {
            if (access->getAccessName() != SMGlobalInfo::StaticTypeCCharWstr) {
                named.push_back(*access);
            }
        }
    }
    return named;
}

} // namespace Nerbsm
