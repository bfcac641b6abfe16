#pragma once

#include "framework/SMManagerBase.h"
#include "idl/Security.h"
#include "runtime/Singleton.h"

namespace Nerbsm {

/// Where applications describe how the catalogue is shown, and which accesses depend on which.
///
/// No operation takes a token or leaves an audit record. A change is refused outside single-user mode, is all or
/// nothing, and sends `SMEvent::kStaticTypesChanged`. The caller owns what an operation returns by pointer.
class StaticTypeViewManagerImpl : public SMManagerBase {
public:
    // The tree of classes.

    /// SM_DB_ERROR when the element has a container already.
    void regSOClassContainRelation(const SecurityStaticType& container, const SecurityStaticType& element) const;
    void unregSOClassContainRelation(const SecurityStaticType& container, const SecurityStaticType& element) const;
    /// The classes that the given one contains directly.
    StaticTypeSeq* queryViewNode(const SecurityStaticType& container) const;
    void queryAllViewNode(ViewNodeSeq_out containments) const;

    // The display texts of classes, operations and accesses.

    void registerViewInfo(const StaticTypeViewInfo& view) const;
    /// Sets both texts back to "*".
    void unregisterViewInfo(const StaticTypeViewInfo& view) const;
    /// Fills in the texts of each element that has any; the others stay as they are.
    void queryStaticTypeViewInfo(StaticTypeViewInfoSeq& views) const;
    void queryAllInfo(StaticTypeViewInfoSeq_out views) const;
    void queryAllAPPInfo(SimpleStaticTypeInfoSeq_out views) const;
    /// The classes that have views, and how many each has.
    void querySOClassName(Nerbcommon::StringSeq_out classNames, Nerbcommon::ULongSeq_out viewCounts) const;
    void queryStaticTypeView(const StringSeq& classNames, StaticTypeViewInfoSeq_out views) const;

    /// Reloads the caches of types, views and objects, in any mode. `all` only chooses the text of the event.
    void refreshStaticTypeViewCache(bool all) const;

    // Dependencies between the accesses of a class, and the tree in which these are shown. Adding what exists, and
    // removing a relation that does not, succeed.

    void registerAccessRelation(const AccessRelationSeq& relations) const;
    void deregisterAccessRelation(const AccessRelationSeq& relations) const;
    AccessRelationSeq* queryAccessRelation(const SecurityStaticType& type) const;

    void registerAccessViewNode(const AccessViewNodeSeq& nodes) const;
    /// With its relations.
    void deregisterAccessViewNode(const AccessViewNode& node) const;
    AccessViewNodeSeq* queryAccessViewNode(const SecurityStaticType& type) const;

    void registerAccessViewNodeRelation(const AccessViewNodeRelationSeq& relations) const;
    void deregisterAccessViewNodeRelation(const AccessViewNodeRelationSeq& relations) const;
    AccessViewNodeRelationSeq* queryAccessViewNodeRelation(const SecurityStaticType& type) const;

    void queryAllAccessView(AccessViewNodeSeq_out nodes, AccessViewNodeRelationSeq_out nodeRelations,
                            AccessRelationSeq_out accessRelations) const;
};

struct StaticTypeViewManagerSingleton : preinit_Singleton<StaticTypeViewManagerImpl> {};

} // namespace Nerbsm
