/*
 * Value types for the dependencies between accesses and for the nodes, edge ends and edges of the
 * access tree, each constructible from its IDL record. They hold no pointers to one another: an
 * edge names its ends by class, structure type and id, so whoever walks the tree has to match
 * those ids against the nodes. The setters store what they get without checking it. Three of the
 * types have a private key tuple that lists the identifying fields in order of weight.
 */
#pragma once

// How the accesses of a class depend on one another, and the tree in which clients show them. The orderings key the
// sets of the static-type layer; what they leave out plays no part in equality either.

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include "idl/Security.h"
#include "runtime/settings/SMGlobalInfo.h"

namespace Nerbsm {

/// The source access ("S") depends on the target access ("T") of the same object.
class EAccessRelation {
public:
    using SOClassType = SMGlobalInfo::SOClassType;

    static constexpr std::int32_t ART_DEPEND_ON_SAMESO = 1;

    EAccessRelation() = default;
    explicit EAccessRelation(const AccessRelation& relation);

    std::int32_t getAccessRelType() const { return m_accessRelType; }
    SOClassType getSSOType() const { return m_sSOType; }
    SOClassType getTSOType() const { return m_tSOType; }
    const std::wstring& getSSOName() const { return m_sSOName; }
    const std::wstring& getTSOName() const { return m_tSOName; }
    /// The names of the two accesses.
    const std::wstring& getSAccessID() const { return m_sAccessID; }
    const std::wstring& getTAccessID() const { return m_tAccessID; }

    void setAccessRelType(std::int32_t type) { m_accessRelType = type; }
    void setSSOType(SOClassType type) { m_sSOType = type; }
    void setTSOType(SOClassType type) { m_tSOType = type; }
    // The text setters take their argument by value and move it in, so a temporary costs no copy
    // of the characters.
    void setSSOName(std::wstring name) { m_sSOName = std::move(name); }
    void setTSOName(std::wstring name) { m_tSOName = std::move(name); }
    void setSAccessID(std::wstring name) { m_sAccessID = std::move(name); }
    void setTAccessID(std::wstring name) { m_tAccessID = std::move(name); }

    bool operator==(const EAccessRelation& other) const;
    bool operator<(const EAccessRelation& other) const;

private:
    // The tuple holds references, not copies, so it must not outlive the object. Classes weigh
    // more than access names: with equal classes on both sides, Delete depending on View sorts
    // before Modify depending on View.
    auto key() const { return std::tie(m_sSOType, m_tSOType, m_sSOName, m_tSOName, m_sAccessID, m_tAccessID); }

    SOClassType m_sSOType = SMGlobalInfo::APP;
    SOClassType m_tSOType = SMGlobalInfo::APP;
    std::wstring m_sSOName;
    std::wstring m_tSOName;
    std::wstring m_sAccessID;
    std::wstring m_tAccessID;
    // Not in key(), so two relations that differ in this value alone give equal keys.
    std::int32_t m_accessRelType = ART_DEPEND_ON_SAMESO;
};

/// A node of a class's access tree. Nodes of one class sort by name, then by id.
class EAccessViewNode {
public:
    using SOClassType = SMGlobalInfo::SOClassType;

    EAccessViewNode() = default;
    explicit EAccessViewNode(const AccessViewNode& node);

    SOClassType getSOType() const { return m_soType; }
    const std::wstring& getSOName() const { return m_soName; }
    const std::wstring& getViewNodeID() const { return m_viewNodeID; }
    const std::wstring& getViewNodeName() const { return m_viewNodeName; }
    const std::wstring& getViewNodeDesc() const { return m_viewNodeDesc; }

    void setSOType(SOClassType type) { m_soType = type; }
    void setSOName(std::wstring name) { m_soName = std::move(name); }
    void setViewNodeID(std::wstring id) { m_viewNodeID = std::move(id); }
    void setViewNodeName(std::wstring name) { m_viewNodeName = std::move(name); }
    void setViewNodeDesc(std::wstring description) { m_viewNodeDesc = std::move(description); }

    bool operator==(const EAccessViewNode& other) const;
    bool operator<(const EAccessViewNode& other) const;

private:
    // Class first, so the nodes of one class stand together in a sorted set. Name before id puts a
    // node named Alarm with id 9 ahead of one named Backup with id 1. The description is left out,
    // so nodes that differ only in it give equal keys.
    auto key() const { return std::tie(m_soType, m_soName, m_viewNodeName, m_viewNodeID); }

    SOClassType m_soType = SMGlobalInfo::MO;
    std::wstring m_soName;
    std::wstring m_viewNodeID;
    std::wstring m_viewNodeName;
    std::wstring m_viewNodeDesc;
};

/// One end of an edge of the access tree: a node, or an access.
class EAccessViewStruct {
public:
    static constexpr std::int32_t VST_AssessViewNodeID = 1;
    static constexpr std::int32_t AVST_AccessID = 2;

    // There is no default constructor, and m_soType and m_structType carry no initializer, so this
    // constructor has to set both.
    explicit EAccessViewStruct(const AccessViewStructure& structure);

    SMGlobalInfo::SOClassType getSOType() const { return m_soType; }
    const std::wstring& getSOName() const { return m_soName; }
    const std::wstring& getAccessName() const { return m_accessName; }
    std::int32_t getStructType() const;
    const std::wstring& getID() const { return m_id; }

private:
    SMGlobalInfo::SOClassType m_soType;
    std::wstring m_soName;
    std::wstring m_accessName;
    std::int32_t m_structType;
    std::wstring m_id;
};

/// An edge of the access tree: the source ("S") contains the target ("T").
class EAccessViewNodeRelation {
public:
    using SOClassType = SMGlobalInfo::SOClassType;

    static constexpr std::int32_t AVNRT_CONTAIN = 1;
    // Taken from EAccessViewStruct, so the structure type of an end fits an edge without
    // translation: 1 marks a node, 2 an access.
    static constexpr std::int32_t ACCESS_VIEW_NODE_ID = EAccessViewStruct::VST_AssessViewNodeID;
    static constexpr std::int32_t ACCESS_ID = EAccessViewStruct::AVST_AccessID;

    EAccessViewNodeRelation() = default;
    explicit EAccessViewNodeRelation(const AccessViewNodeRelation& relation);

    std::int32_t getVNRType() const { return m_vnrType; }
    SOClassType getSSOType() const { return m_sSOType; }
    SOClassType getTSOType() const { return m_tSOType; }
    const std::wstring& getSSOName() const { return m_sSOName; }
    const std::wstring& getTSOName() const { return m_tSOName; }
    std::int32_t getSStructureType() const;
    std::int32_t getTStructureType() const;
    const std::wstring& getSID() const { return m_sID; }
    const std::wstring& getTID() const { return m_tID; }

    void setVNRType(std::int32_t type) { m_vnrType = type; }
    void setSSOType(SOClassType type) { m_sSOType = type; }
    void setTSOType(SOClassType type) { m_tSOType = type; }
    void setSSOName(std::wstring name) { m_sSOName = std::move(name); }
    void setTSOName(std::wstring name) { m_tSOName = std::move(name); }
    void setSStructureType(std::int32_t type) { m_sStructureType = type; }
    void setTStructureType(std::int32_t type) { m_tStructureType = type; }
    void setSID(std::wstring id) { m_sID = std::move(id); }
    void setTID(std::wstring id) { m_tID = std::move(id); }

    bool operator==(const EAccessViewNodeRelation& other) const;
    bool operator<(const EAccessViewNodeRelation& other) const;

private:
    EAccessViewNodeRelation(const EAccessViewStruct& source, const EAccessViewStruct& target);

    // Source id first, so the edges that leave one source id are neighbours in a sorted set. Ids
    // compare as text: the pairs 9 to 1, 10 to 2 and 10 to 1 sort as 10 to 1, 10 to 2, 9 to 1. The
    // relation type and both structure types are left out.
    auto key() const { return std::tie(m_sID, m_tID, m_sSOType, m_tSOType, m_sSOName, m_tSOName); }

    std::int32_t m_vnrType = AVNRT_CONTAIN;
    SOClassType m_sSOType = SMGlobalInfo::MO;
    SOClassType m_tSOType = SMGlobalInfo::MO;
    std::wstring m_sSOName;
    std::wstring m_tSOName;
    // Both ends count as nodes until set otherwise, so an edge to an access needs
    // setTStructureType as well as setTID.
    std::int32_t m_sStructureType = ACCESS_VIEW_NODE_ID;
    std::int32_t m_tStructureType = ACCESS_VIEW_NODE_ID;
    std::wstring m_sID;
    std::wstring m_tID;
};

} // namespace Nerbsm
