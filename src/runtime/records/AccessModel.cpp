#include "runtime/records/AccessModel.h"

#include "platform/log/Trace.h"
#include "runtime/records/DomainSO.h"

namespace Nerbsm {

EAccessRelation::EAccessRelation(const AccessRelation& relation)
    : m_sSOType(SecurityObjType::getIClassType(relation.source.classType)),
      m_tSOType(SecurityObjType::getIClassType(relation.target.classType)),
      m_sSOName(relation.source.className),
      m_tSOName(relation.target.className),
      m_sAccessID(relation.source.accessName),
      m_tAccessID(relation.target.accessName)
{
}

bool EAccessRelation::operator==(const EAccessRelation& other) const
{
    return key() == other.key();
}

bool EAccessRelation::operator<(const EAccessRelation& other) const
{
    return key() < other.key();
}

EAccessViewNode::EAccessViewNode(const AccessViewNode& node)
    : m_soType(SecurityObjType::getIClassType(node.staticType.classType)),
      m_soName(node.staticType.className),
      m_viewNodeID(node.viewNodeID),
      m_viewNodeName(node.viewNodeName),
      m_viewNodeDesc(node.viewNodeDesc)
{
}

bool EAccessViewNode::operator==(const EAccessViewNode& other) const
{
    return key() == other.key();
}

bool EAccessViewNode::operator<(const EAccessViewNode& other) const
{
    return key() < other.key();
}

EAccessViewStruct::EAccessViewStruct(const AccessViewStructure& structure)
    : m_soType(SecurityObjType::getIClassType(structure.staticType.classType)),
      m_soName(structure.staticType.className),
      m_accessName(structure.staticType.accessName),
      m_structType(structure.structureType == STRUCTURE_ACCESS ? AVST_AccessID : VST_AssessViewNodeID),
      m_id(structure.id)
{
}

std::int32_t EAccessViewStruct::getStructType() const
{
    SM_TRACE(Progress, "EAccessViewStruct::getStructType>>StructrueType : %d", m_structType);
    return m_structType;
}

EAccessViewNodeRelation::EAccessViewNodeRelation(const AccessViewNodeRelation& relation)
    : EAccessViewNodeRelation(EAccessViewStruct(relation.source), EAccessViewStruct(relation.target))
{
}

EAccessViewNodeRelation::EAccessViewNodeRelation(const EAccessViewStruct& source, const EAccessViewStruct& target)
    : m_sSOType(source.getSOType()),
      m_tSOType(target.getSOType()),
      m_sSOName(source.getSOName()),
      m_tSOName(target.getSOName()),
      m_sStructureType(source.getStructType()),
      m_tStructureType(target.getStructType()),
      m_sID(source.getID()),
      m_tID(target.getID())
{
}

std::int32_t EAccessViewNodeRelation::getSStructureType() const
{
    SM_TRACE(Progress, "EAccessViewNodeRelation::getSStructureType>> %d", m_sStructureType);
    return m_sStructureType;
}

std::int32_t EAccessViewNodeRelation::getTStructureType() const
{
    SM_TRACE(Progress, "EAccessViewNodeRelation::getTStructureType>> %d", m_tStructureType);
    return m_tStructureType;
}

bool EAccessViewNodeRelation::operator==(const EAccessViewNodeRelation& other) const
{
    return key() == other.key();
}

bool EAccessViewNodeRelation::operator<(const EAccessViewNodeRelation& other) const
{
    return key() < other.key();
}

} // namespace Nerbsm
