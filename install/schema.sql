-- The security database, for SQLite and PostgreSQL alike.
--
-- A time is in seconds since 1970, a flag is 0 or 1, and text is UTF-8. A "row id" comes from one id space that all
-- tables share. Some statements insert by position, so the order of the columns matters. There are no foreign keys:
-- whoever deletes a row deletes what refers to it, in the same transaction.

------------------------------------------------------------------------------------------------------------------------
-- Users and passwords

create table tbl_SMUser (
    UserID                       integer  primary key,         -- row id
    UserName                     text     not null unique,
    UserFullName                 text     not null default '',
    nerb_description             text     not null default '',
    nerb_usertype                smallint not null default 0,  -- 0 internal, 1 super user, 2 external, 3 remote
    nerb_accountvalidity         smallint not null default 0,
    nerb_passwordexpirydate      integer  not null default 0,  -- despite its name: 00:00 of the day of the last change
    nerb_password                bytea,                        -- the stored form
    nerb_passwordstatus          smallint not null default 0,  -- 0 normal, 1 must be changed, 2 may not be changed
    nerb_accountinvaliddate      integer  not null default 0,
    nerb_latestlogindate         integer  not null default 0,
    nerb_ignoreloginduration     smallint not null default 0,
    nerb_pwdvaliddays            smallint not null default 0,  -- 0 for ever, 1000 as the system's policy says
    nerb_loginduration           text     not null default '2001-01-01~2037-12-31~00:00:00~23:59:59~1111111',
    nerb_minvaliddays            smallint not null default 0,  -- days before the next change; 1000 as the policy says
    nerb_lastloginterminal       text     not null default '',
    nerb_lastlogoutdate          integer  not null default 0,
    nerb_usinguserinactivepolicy smallint not null default 0,  -- 1: the next two columns replace the system's policy
    nerb_userunactivepolicy      smallint not null default 0,  -- 0 delete, 1 disable, 2 do nothing ...
    nerb_usernologindays         smallint not null default 0,  -- ... after so many days without a login
    nerb_maxloginnum             smallint not null default -1, -- sessions at a time; -1 for any number
    nerb_userinactivetime        smallint not null default 0,  -- idle minutes until the logout; 0 for never
    IndexID                      integer  not null default 0   -- unused
);

-- Every password that a user has had, the current one included.
create table tbl_SMUserHistoryRec (
    UserID        integer not null,
    nerb_password bytea,
    modifyTime    integer not null,
    NumInUser     integer not null -- 1 is the current password, 2 the one before, and so on
);
-- Not unique: while a history is shifted by one place, two rows hold the same position.
create index idx_SMUserHistoryRec_User on tbl_SMUserHistoryRec (UserID, NumInUser);

-- One row for each user. The password is enciphered, and empty unless single sign-on with the LDAP server is on.
create table tbl_LdapUser (
    UserID        integer primary key,
    UserName      text    not null,
    nerb_password bytea
);
create index idx_LdapUser_Name on tbl_LdapUser (UserName);

-- The most recently deleted users, whose names may not be used again.
create table tbl_DeletedUser (
    Sno          integer not null, -- one more than the largest
    OperatorID   integer not null,
    OperatorName text    not null,
    UserID       integer not null,
    UserName     text    not null,
    DeleteTime   integer not null
);
create index idx_DeletedUser_Sno on tbl_DeletedUser (Sno);
create index idx_DeletedUser_Name on tbl_DeletedUser (UserName);

------------------------------------------------------------------------------------------------------------------------
-- Logins and sessions

create table tbl_SMLoginRec (
    RecID           integer not null,   -- with the user name, it finds the record that a logout closes
    nerb_startTime  integer not null,
    nerb_userName   text    not null,
    nerb_opType     text    not null,
    nerb_terminalID text    not null,
    nerb_result     text    not null,
    nerb_status     text    not null,
    nerb_statusID   integer not null,   -- 0 while the login lasts
    nerb_endTime    integer not null,
    nerb_memo       text    not null,
    IndexID         integer primary key -- the order of insertion
);
create index idx_SMLoginRec_User on tbl_SMLoginRec (nerb_userName, IndexID);
create index idx_SMLoginRec_Start on tbl_SMLoginRec (nerb_userName, nerb_startTime);
create index idx_SMLoginRec_Rec on tbl_SMLoginRec (RecID);

-- The live sessions, which outlast a restart.
create table tbl_SessionTable (
    SessionID      integer not null,
    UserID         integer not null,
    LoginDateTime  integer not null default 0,
    TerminalID     text    not null default '',
    Status         integer not null default 0,
    ClientType     integer not null default 0,
    UserState      integer not null default 0,
    isNeedShow     integer not null default 0,
    LastChangeTime integer not null default 0,
    AuthSessionID  text    not null default ''
);
create index idx_SessionTable_Session on tbl_SessionTable (SessionID);
create index idx_SessionTable_User on tbl_SessionTable (UserID);

-- The kinds of client program. Filled by the installation.
create table tbl_ClientType (
    ClientType smallint not null,
    ClientName text     not null,
    ClientDesc text     not null default ''
);

------------------------------------------------------------------------------------------------------------------------
-- Groups, policies, address lists and NE users

create table tbl_SMGroup (
    GroupID               integer primary key,        -- row id
    GroupName             text    not null,
    GroupType             integer not null,           -- 0 ordinary, 1 SM managers, 2 super, 3 default, 4 private, 5 SSA
    nerb_parentdomainname text    not null default 'SM_ROOT',
    nerb_description      text    not null default '',
    MaxSession            integer not null default -1 -- -1 for any number; 0 refuses every login
);
create index idx_SMGroup_Name on tbl_SMGroup (GroupName);

create table tbl_SMGroupUserMap (
    GroupID integer not null,
    UserID  integer not null,
    IndexID integer not null default 0 -- unused
);
create index idx_SMGroupUserMap_Group on tbl_SMGroupUserMap (GroupID, UserID);
create index idx_SMGroupUserMap_User on tbl_SMGroupUserMap (UserID);

-- The group through which a user alone is given rights.
create table tbl_SMPrivateGroupUserMap (
    GroupID integer not null,
    UserID  integer not null,
    IndexID integer not null default 0 -- unused
);
create index idx_SMPrivateGroupUserMap_Group on tbl_SMPrivateGroupUserMap (GroupID);
create index idx_SMPrivateGroupUserMap_User on tbl_SMPrivateGroupUserMap (UserID);

create table tbl_SMSecurityPolicy (
    PolicyName  text     primary key,
    PolicyValue smallint not null,
    PolicyType  smallint not null -- 1 password policy, 2 account policy
);

-- The addresses from which users may log in.
create table tbl_SMACL (
    ID               integer primary key, -- row id
    type             integer not null,    -- 0 an address or a network, 1 a range
    IP               text    not null,
    nerb_description text    not null default ''
);

create table tbl_SMUserACLMap (
    UserID integer not null,
    ACLID  integer not null -- 0 stands for all of tbl_SMACL
);
create index idx_SMUserACLMap_User on tbl_SMUserACLMap (UserID);
create index idx_SMUserACLMap_ACL on tbl_SMUserACLMap (ACLID);

-- Accounts on network elements, each known by (nerb_neoid, nerb_neusername).
create table tbl_SMNEUser (
    NEUserID              integer primary key,         -- row id
    nerb_name             text    not null default '', -- the NE user's type
    nerb_parentdomainname text    not null default 'SM_ROOT',
    nerb_description      text    not null default '',
    nerb_neclass          text    not null,
    nerb_neoid            text    not null,
    nerb_neusername       text    not null,
    nerb_neuserpwd        bytea,                       -- enciphered
    IndexID               integer not null default 0   -- unused
);
create index idx_SMNEUser_NE on tbl_SMNEUser (nerb_neoid, nerb_neusername);

-- Which user may use which NE user.
create table tbl_SMUserNEUserMap (
    UserID   integer not null,
    NEUserID integer not null,
    IndexID  integer not null default 0 -- unused
);
create index idx_SMUserNEUserMap_User on tbl_SMUserNEUserMap (UserID, NEUserID);
create index idx_SMUserNEUserMap_NEUser on tbl_SMUserNEUserMap (NEUserID);

------------------------------------------------------------------------------------------------------------------------
-- The catalogue of securable classes. A class type is 1 for managed objects and 2 for applications.

-- A class has "*" as operation, access and audit category, and its ID is the SOTypeID of its objects. An access has
-- "*" as operation and audit category. An operation names the access that it needs.
create table tbl_StaticTypeTable (
    SOClassType   integer not null,
    SOClassName   text    not null,
    OperationName text    not null,
    AccessName    text    not null,
    AuditCategory text    not null,
    ID            integer primary key,       -- row id
    AccessBit     integer not null default 0 -- the access's place in tbl_AccessRec, counted from 1
);
create index idx_StaticTypeTable_Class on tbl_StaticTypeTable (SOClassName, AccessName);

-- Dependencies between accesses.
create table tbl_StaticTypeRelationTable (
    SrcID        integer not null,
    TarID        integer not null,
    RelationType integer not null
);
create index idx_StaticTypeRelationTable_Src on tbl_StaticTypeRelationTable (SrcID, TarID);
create index idx_StaticTypeRelationTable_Tar on tbl_StaticTypeRelationTable (TarID);

-- How classes, operations and accesses are shown.
create table tbl_StaticTypeViewTable (
    SOClassType        integer not null,
    SOClassName        text    not null,
    OperationName      text    not null,
    AccessName         text    not null,
    ContainerClassType integer not null default -1, -- -1 when the class has no container
    ContainerClassName text    not null default '',
    ViewInfo           text    not null default '',
    ViewDesc           text    not null default ''
);
create index idx_StaticTypeViewTable_Class on tbl_StaticTypeViewTable (SOClassName, AccessName);

-- The folders of the tree in which a class's accesses are shown.
create table tbl_AccessViewNodeTable (
    ViewNodeSOClassID integer not null,
    ViewNodeID        text    not null,
    ViewNodeName      text    not null default '',
    ViewNodeDesc      text,
    primary key (ViewNodeSOClassID, ViewNodeID)
);

-- The edges of that tree. An end whose flag is 1 is a view node, and any other an access.
create table tbl_AccessViewNodeRelTable (
    SrcViewNodeSOClassID integer not null,
    SrcViewNodeKey       text    not null,
    SrcViewNodeACFlag    integer not null,
    TarViewNodeSOClassID integer not null,
    TarViewNodeKey       text    not null,
    TarViewNodeACFlag    integer not null,
    ViewNodeRelationType integer not null
);
create index idx_AccessViewNodeRelTable_Src on tbl_AccessViewNodeRelTable (SrcViewNodeSOClassID, SrcViewNodeKey);
create index idx_AccessViewNodeRelTable_Tar on tbl_AccessViewNodeRelTable (TarViewNodeSOClassID, TarViewNodeKey);

-- The platform's commands, and the access that each needs. Filled by the installation.
create table tbl_CmdInfo (
    ObjectTID    integer not null,
    ObjectSubTID integer not null,
    CmdID        integer not null,
    RightCheck   integer not null -- 1 when the command's right is checked
);

create table tbl_CommandAccessMap (
    ObjectTID    integer not null,
    ObjectSubTID integer not null,
    CmdID        integer not null,
    SOClassType  integer not null,
    SOClassName  text    not null,
    AccessName   text    not null
);

-- Which module registered an access.
create table tbl_AccessModuleMap (
    ModuleName text    not null,
    AccessID   integer not null
);
create index idx_AccessModuleMap_Access on tbl_AccessModuleMap (AccessID);

-- Product series, and the series of each class.
create table tbl_SeriesInfo (
    SeriesID   integer primary key,
    SeriesName text    not null
);

create table tbl_SeriesSOClassMap (
    SOClassID integer not null,
    SeriesID  integer not null
);
create index idx_SeriesSOClassMap_Class on tbl_SeriesSOClassMap (SOClassID);

------------------------------------------------------------------------------------------------------------------------
-- Security objects and grants

create table tbl_SecurityObjectTable (
    SOTypeID          integer  not null,
    OID               text     not null,
    DomainIDList      text     not null default '.0.0',
    accreteDomainFlag smallint not null default 0,
    IndexID           integer  not null -- row id
);
create index idx_SecurityObjectTable_Index on tbl_SecurityObjectTable (IndexID);
create index idx_SecurityObjectTable_OID on tbl_SecurityObjectTable (OID);
create index idx_SecurityObjectTable_Class on tbl_SecurityObjectTable (SOTypeID, IndexID);

-- What a group may do to an object. A row holds 128 accesses: with n = AccessBit - 1, an access lies in segment
-- n / 128, in word (n % 128) / 32 counted from ACC1, at bit n % 32.
create table tbl_AccessRec (
    SOTypeID  integer not null,
    SOID      text    not null, -- an OID, or the decimal id of a user, a group, a device set or an operation set
    GroupID   integer not null,
    ACC1      integer not null,
    ACC2      integer not null,
    ACC3      integer not null,
    ACC4      integer not null,
    SegmentNo integer not null,
    primary key (SOID, GroupID, SegmentNo)
);
create index idx_AccessRec_Group on tbl_AccessRec (GroupID);
create index idx_AccessRec_Class on tbl_AccessRec (SOTypeID);

-- Accesses that a group holds on every object of a class.
create table tbl_SMAccessPolicyItem (
    UserGroupID  integer not null,
    AccesstypeID integer not null,
    PolicyType   integer not null -- 0 the older form, 1 the newer
);
create index idx_SMAccessPolicyItem_Group on tbl_SMAccessPolicyItem (UserGroupID, AccesstypeID);
create index idx_SMAccessPolicyItem_Access on tbl_SMAccessPolicyItem (AccesstypeID);

-- Accesses that a group holds on a part of an object, such as a board or a port.
create table tbl_SubSORight (
    GroupID    integer not null,
    SOOID      text    not null,
    SubResOID  text    not null,
    AccessID   integer not null,
    SubResType integer not null
);
create index idx_SubSORight_Group on tbl_SubSORight (GroupID, SOOID, SubResOID);
create index idx_SubSORight_Object on tbl_SubSORight (SOOID, SubResOID);

------------------------------------------------------------------------------------------------------------------------
-- Device sets and operation sets

create table tbl_DeviceSet (
    device_set_id   integer  primary key,         -- row id
    device_set_name text     not null,
    device_set_desc text     not null default '',
    Type            smallint not null,            -- 1 the default set, 2 a mirror, 3 all objects of the domain
    OriginalID      text     not null default '', -- the OID of the subnet or element that a mirror stands for
    SeriesID        integer  not null
);
create index idx_DeviceSet_Original on tbl_DeviceSet (OriginalID);

create table tbl_DevSetSOMap (
    device_set_id integer not null,
    so_id         text    not null -- the member's OID
);
create index idx_DevSetSOMap_Set on tbl_DevSetSOMap (device_set_id, so_id);
create index idx_DevSetSOMap_Member on tbl_DevSetSOMap (so_id);

-- Device sets inside device sets.
create table tbl_SOG2SOG (
    SOGID    integer not null,
    SubSOGID integer not null
);
create index idx_SOG2SOG_Set on tbl_SOG2SOG (SOGID);
create index idx_SOG2SOG_SubSet on tbl_SOG2SOG (SubSOGID);

-- Types: 1 for managed objects, 2 for applications; the default sets are 3 (objects), 4 (applications), 6 (security).
create table tbl_OperationSet (
    operation_set_id   integer  primary key, -- row id
    operation_set_type smallint not null,
    operation_set_name text     not null,
    operation_set_desc text     not null default '',
    SeriesID           integer  not null
);
create index idx_OperationSet_Name on tbl_OperationSet (operation_set_name);

create table tbl_OptSetAccessIDMap (
    operation_set_id integer not null,
    so_type_id       integer not null default 0, -- always 0
    access_id        integer not null
);
create index idx_OptSetAccessIDMap_Set on tbl_OptSetAccessIDMap (operation_set_id, access_id);
create index idx_OptSetAccessIDMap_Access on tbl_OptSetAccessIDMap (access_id);

-- Operation sets inside operation sets.
create table tbl_OPG2OPG (
    OPGID    integer not null,
    SubOPGID integer not null
);
create index idx_OPG2OPG_Set on tbl_OPG2OPG (OPGID);
create index idx_OPG2OPG_SubSet on tbl_OPG2OPG (SubOPGID);

-- What a group holds: an operation set on a device set, or either alone with 0 for the other.
create table tbl_GroupOprDevMap (
    GroupID          integer not null,
    operation_set_id integer not null,
    device_set_id    integer not null
);
create index idx_GroupOprDevMap_Group on tbl_GroupOprDevMap (GroupID, device_set_id);
create index idx_GroupOprDevMap_OprSet on tbl_GroupOprDevMap (operation_set_id);
create index idx_GroupOprDevMap_DevSet on tbl_GroupOprDevMap (device_set_id);

------------------------------------------------------------------------------------------------------------------------
-- Staging tables. Each is emptied, filled and used inside one transaction, and means nothing between two uses.

create table tbl_SMUser_tmp (
    UserID                   integer,
    nerb_accountvalidity     integer,
    nerb_password            bytea,
    nerb_passwordstatus      integer,
    nerb_ignoreloginduration integer,
    nerb_pwdvaliddays        integer,
    nerb_loginduration       text,
    nerb_userinactivetime    integer,
    nerb_passwordexpirydate  integer
);
create index idx_SMUser_tmp on tbl_SMUser_tmp (UserID);

create table tbl_AccessRecTmp (
    SOTypeID   integer,
    SOID       text,
    GroupID    integer,
    ACC1       integer,
    ACC2       integer,
    ACC3       integer,
    ACC4       integer,
    SegmentNo  integer,
    InsertFlag integer
);
create index idx_AccessRecTmp on tbl_AccessRecTmp (SOID, GroupID, SegmentNo);

create table tbl_SubSORight_TMP (
    GroupID    integer,
    SOOID      text,
    SubResOID  text,
    AccessID   integer,
    SubResType integer
);
create index idx_SubSORight_TMP on tbl_SubSORight_TMP (SOOID, SubResOID);

create table tbl_DevSetSOMapTmp (
    device_set_id integer,
    so_id         text
);
create index idx_DevSetSOMapTmp on tbl_DevSetSOMapTmp (device_set_id, so_id);

create table tbl_SOGListTMP (
    device_set_id integer,
    so_id         text
);

create table tbl_OptSetAccessIDMapTmp (
    operation_set_id integer,
    so_type_id       integer,
    access_id        integer
);
create index idx_OptSetAccessIDMapTmp on tbl_OptSetAccessIDMapTmp (operation_set_id, access_id);

------------------------------------------------------------------------------------------------------------------------
-- Row ids that were set aside.

create table tbl_IDTable (
    ID integer not null
);

------------------------------------------------------------------------------------------------------------------------
-- PostgreSQL only: what the holders of the claim on the database note under it. Released is 1 once the last one stopped
-- in order; a start that finds 0 waits before it serves, since the service before may have lost its claim and still
-- run for a moment. Generation counts the starts that took the claim: a service that takes its claim back and finds
-- another count stops. One row, ID 1.

create table tbl_ServiceClaim (
    ID         integer  primary key,
    Released   smallint not null,
    Generation bigint   not null
);
