// The data-source base: what both halves of a data source (the client's and the server's) are
// made of. A data source binds a form to the objects of one class; its settings live in one
// shared record (runtime/transport/distributed_maker.h) that the two halves keep equal, and a
// field the peer writes reaches ParamChanged.
//
// Shared record (fields from 1; an absent field reads as empty, false or 0):
//
//   1  STR          Name
//   2  value cell   ClassAddr (a type address without attribute path)
//   3  BOOL         IsList
//   4  INT          PageSize: rows the client shows at once (trees write 2147483647)
//   5  NODE         the links in which this data source is the slave: child k holds the shared
//                   record of one link (ds_links.h)
//   7  BOOL         DeferListRead
//   8  packed tree  UserFilter
//   9  BOOL         UserFilterUsed
//   10 BOOL         DependModify
//   11 BOOL         ForceMasterModifyApply (true from the constructor)
//   12 value cell   SortAttr: the attribute address the list is ordered by now
//   13 NODE         extra filters, child i the record of filter i
//   14 INT          ActiveMasterLink: 1-based position in the master-link list, 0 = none
//   15 packed tree  AttrOptions (ds_options.h)
//   16 packed tree  SortingProps (ds_sorting.h)
//   17 BOOL         InvertList
//   18 INT          DeclClass: the type id of the declared class of the form, which each half
//                   resolves in its own declaration; 0 = none
//   20 value cell   RecursiveRef (an attribute address)
//   21 STR          ScriptFilter
//
// Fields 6 and 19 are not used. A field of another kind than listed, written by the peer, is
// refused by ParamChanged with "Неверное поле %d записи источника данных": the field is dropped
// on this side and the settings read from it stay as they were.
//
// Stored form (SaveToRecord / LoadFromRecord), inside the form's stored entity:
//   child 1   keyed values: "Vars" (the own variables' saved form), "DirectoryIndex" (INT),
//             "AttrOptions" (the options record), then the published properties: the field table
//             below and the value cells "ClassAddr" and "RecursiveRef"; values at their defaults
//             are left out
//   child 2   the master links that have a static master index, child n the keyed published
//             properties of one link
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/class_list.h"
#include "foundation/containers/signals.h"
#include "metadata/addr/om_addr.h"
#include "platform/published.h"
#include "runtime/omui/ds_display.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/transport/distributed_maker.h"

namespace kr {

class TASCList;
class TComponentSaver;
class TCommandTable;
class TCQuery;
class TDSAttrOptions;
class TDSDirectory;
class TDSGroup;
class TDSLink;
class TDSMasterLinkList;
class TDSSlaveLinkList;
class TKRImage;
class TOMType;
class TOMValue;
class TSCVarList;
class TTransportConnection;

// The modification state of a data source.
enum TDSModifyType : std::uint8_t { dmtNone = 0, dmtEdit = 1, dmtNew = 2 };

// The bound of every slot number a peer or a stored form may name: contexts, directory and
// group slots. Far above any form, low enough that a forged number allocates nothing large.
constexpr int kMaxDSSlots = 65536;

// What the peer may make each of a data source's two shared records (its settings, "%sMaker%d",
// and its own variables, "%sVars%d") hold: a form's data source needs a few kilobytes, its links
// and filters included.
inline constexpr std::size_t kMaxDSRecordBytes = 1024 * 1024;
inline constexpr std::size_t kMaxDSRecordFields = 8192;
// The links a data source may have as slave: one per reference a form follows, array elements
// included.
inline constexpr int kMaxDSMasterLinks = 1024;

// Fields of the shared record.
namespace dsf {
constexpr int Name = 1, ClassAddr = 2, IsList = 3, PageSize = 4, Links = 5, DeferListRead = 7,
              UserFilter = 8, UserFilterUsed = 9, DependModify = 10, ForceMasterModifyApply = 11,
              SortAttr = 12, ExtraFilters = 13, ActiveMasterLink = 14, AttrOptions = 15,
              SortingProps = 16, InvertList = 17, DeclClass = 18, RecursiveRef = 20,
              ScriptFilter = 21;
}  // namespace dsf

// What the base asks of the client's display: the icon of its class. The client's module record
// installs it (an engine services part); the server draws nothing and leaves it empty, so the
// base names no picture code.
struct TDataSourceDisplayServices {
  std::function<std::unique_ptr<TKRImage>(TOMType&)> ClassIcon;
};

class TCustomDataSource : public TScenarioDataSource,
                          public plat::TFieldOwner,
                          public TDataSourceDisplay {
 public:
  KR_ROOT_CLASS(TCustomDataSource)
  KR_FIELDS(TCustomDataSource, plat::TFieldOwner,
            plat::TextField<&TCustomDataSource::GetName, &TCustomDataSource::SetName>("Name")
                .OmitDefault(),
            plat::BooleanField<&TCustomDataSource::FDeleteProtect>("DeleteProtect")
                .OmitDefault()
                .ResetWhenMissing(),
            plat::BooleanField<&TCustomDataSource::GetIsList, &TCustomDataSource::SetIsList>(
                "IsList")
                .OmitDefault()
                .ResetWhenMissing(),
            plat::BooleanField<&TCustomDataSource::GetUserFilterUsed,
                               &TCustomDataSource::SetUserFilterUsed>("UserFilterUsed")
                .OmitDefault()
                .ResetWhenMissing(),
            plat::BooleanField<&TCustomDataSource::GetDependModify,
                               &TCustomDataSource::SetDependModify>("DependModify")
                .OmitDefault()
                .ResetWhenMissing(),
            plat::BooleanField<&TCustomDataSource::GetForceMasterModifyApply,
                               &TCustomDataSource::SetForceMasterModifyApply>(
                "ForceMasterModifyApply")
                .Default(1)
                .OmitDefault()
                .ResetWhenMissing(),
            plat::TextField<&TCustomDataSource::GetScriptFilter,
                            &TCustomDataSource::SetScriptFilter>("ScriptFilter")
                .OmitDefault())

  TCustomDataSource();
  ~TCustomDataSource() override;

  // --- Identity ---
  int Id() const { return FId; }
  TDSGroup* Group() const { return FGroup; }
  // Set by the group that makes the data source.
  void SetGroupAndId(TDSGroup* group, int id);
  TDistributedMaker& Record() { return *FRecord; }
  TTransportConnection* Connection() const { return FConnection.get(); }

  // --- Fields of the shared record ---
  // A getter raises "Неверное поле %d записи источника данных" for a field of another kind; only
  // the peer could write one, and ParamChanged drops it.
  std::string GetName() const;
  void SetName(std::string value);
  // Nil when none; the record's cached object.
  const TOMTypeAddr* GetClassAddr() const;
  // Takes the address over; "Недопустим адрес класса с путем" for one with an attribute path
  // (nothing is stored then). Then ClassAddrChanged.
  void SetClassAddr(std::unique_ptr<TOMTypeAddr> address);
  bool GetIsList() const;
  void SetIsList(bool value);
  std::int32_t GetPageSize() const;
  void SetPageSize(std::int32_t value);
  bool GetDeferListRead() const;
  void SetDeferListRead(bool value);
  bool GetUserFilterUsed() const;
  void SetUserFilterUsed(bool value);
  bool GetDependModify() const;
  void SetDependModify(bool value);
  bool GetForceMasterModifyApply() const;
  void SetForceMasterModifyApply(bool value);
  const TOMAttrAddr* GetSortAttr() const;
  void SetSortAttr(std::unique_ptr<TOMAttrAddr> address);
  bool GetInvertList() const;
  void SetInvertList(bool value);
  std::int32_t GetDeclClass() const;
  void SetDeclClass(std::int32_t idt);
  const TOMAttrAddr* GetRecursiveRef() const;
  void SetRecursiveRef(std::unique_ptr<TOMAttrAddr> address);
  std::string GetScriptFilter() const;
  void SetScriptFilter(std::string value);
  bool GetDeleteProtect() const { return FDeleteProtect; }
  void SetDeleteProtect(bool value) { FDeleteProtect = value; }
  // One update of the shared record (the outermost end sends the batch).
  void BeginUpdate();
  void EndUpdate();

  // --- Links ---
  TDSSlaveLinkList& SlaveLinks() const { return *FSlaveLinks; }
  TDSMasterLinkList& MasterLinks() const { return *FMasterLinks; }
  // The master link at the position in field 14; nil for 0 or a position beyond the list.
  TDSLink* GetActiveMasterLink() const;
  void SetActiveMasterLink(TDSLink* link);
  bool HasOnlyDynamicLinks() const;
  // "MasterDS = nil" without a master; nil (logged) for a removed reference attribute. Over an
  // end of a relation, the link's slave reference is the relation's other end (looked up on this
  // data source's class where the metadata names no opposite of the master's end), with the
  // reference's element when that end is an array or an embedding.
  TDSLink* AddMasterLink(TCustomDataSource* master, const TOMAttrAddr* reference, bool isStatic);
  void LinkToMaster(TCustomDataSource* master, const TOMAttrAddr* reference);
  // A new tuple query for the data source's reads (modes: bit m for mode m, 0..7).
  std::unique_ptr<TCQuery> BuildLinkQuery(std::uint8_t modes, TDSLink* link) const;
  // A new address (the caller owns it) or nil.
  std::unique_ptr<TOMAttrAddr> AdaptToLink(TDSLink* link, const TOMAttrAddr* address) const;
  std::vector<std::unique_ptr<TOMAttrAddr>> GetTransferRefAddrs() const;
  // While set, UpdateSlaves does nothing (the server half sets it around its own list reads).
  void SetSlavesSuppressed(bool value) { FSlavesSuppressed = value; }
  bool SlavesSuppressed() const { return FSlavesSuppressed; }

  // --- Directory ---
  TDSDirectory* Directory() const { return FDirectory; }
  void SetDirectory(TDSDirectory* directory);
  int GetDirectoryIndex() const { return FDirectoryIndex; }
  void SetDirectoryIndex(int index);
  // The directory's destructor: forgets it without unregistering.
  void ForgetDirectory() { FDirectory = nullptr; }

  // --- Contexts, options, variables ---
  TASCList& Contexts() const { return *FContexts; }
  TDSAttrOptions& AttrOptions() const { return *FOptions; }
  void SetAttrOptions(std::unique_ptr<TDSAttrOptions> options);
  void FlushAttrOptions();
  TSCVarList& Vars() const { return *FVars; }
  TSCVarList* GlobalVars() const { return FGlobalVars; }
  void SetGlobalVars(TSCVarList* vars) { FGlobalVars = vars; }
  // A global variable from the global list, any other from the own list (added there when
  // missing); nil when the global list does not hold it.
  TOMValue* GetVarValue(const TOMVarAddr* address);
  void SetVarValue(const TOMVarAddr* address, const TOMValue& value);

  // --- Current object ---
  TOMDObjAddr* GetCurrentAddr() const { return FCurrent.get(); }
  void SetCurrentObjAddr(std::unique_ptr<TOMDObjAddr> address);
  void ClearCurrent() { FCurrent.reset(); }

  // --- Display ---
  TOMType* GetOMClass() const;
  std::string GetDisplayName() const;
  // Nil without a class or where no display is installed (the server).
  std::unique_ptr<TKRImage> GetClassIcon() const;
  std::string GetDebugName() const;

  // --- Stored form ---
  void SaveToRecord(TObjMaker& record) override;
  void LoadFromRecord(TObjMaker& record) override;
  // Copies the settings of another data source in one update of the shared record.
  void Assign(const TCustomDataSource& source);

  // --- Virtual operations ---
  virtual void Refresh();
  virtual void ClassAddrChanged();
  // The class of the other half; nil here.
  virtual TClass GetPeerClass() const { return nullptr; }
  // The class name of the other half, which names its handler and records; the peer class's.
  virtual std::string PeerClassName() const;
  // A field the peer changed (its path relative to the record). Descendants call this first.
  virtual void ParamChanged(TConstRoute path);
  virtual void HandleCommand(int command, TObjMaker& request, TObjMaker* answer);
  // The master of the link moved to another current object (called through its UpdateSlaves).
  virtual void LinkChanged(TDSLink* link);
  // The link was attached to another master.
  virtual void CurrentChanged(TDSLink* link);
  // Tells every slave link, last first, that the current object moved (unless suppressed).
  virtual void UpdateSlaves();
  // The keyed values "Vars", "DirectoryIndex" and "AttrOptions" of the stored form.
  virtual void SaveToMaker(TComponentSaver& saver);
  virtual void LoadFromMaker(TComponentSaver& saver);
  // Binds the data source to its group's transport: the shared records "%sMaker%d" and
  // "%sVars%d" and the connection "%s%d" (own class name and id; the peer's with its class),
  // which carries ServedCommands.
  virtual void Connect();
  // The table of the requests this half serves, registered with its connection so that the
  // server knows how each runs beside other connections' calls; nil here.
  virtual const TCommandTable* ServedCommands() const { return nullptr; }
  void RefreshLinks() override;
  // A new link attached to this data source as its slave.
  virtual TDSLink* CreateLink();

  // --- TScenarioDataSource ---
  TSignal& ChangeSignal() override { return *FChangeSignal; }
  int DirectoryIndex() const override { return FDirectoryIndex; }
  void SetLoading(bool loading) override { FLoading = loading; }
  bool IsLoading() const { return FLoading; }
  std::string DataSourceName() const override { return GetName(); }
  PCell ClassAddressCell() const override;
  bool IsListSource() const override { return GetIsList(); }
  std::string DataSourceCaption() const override { return GetDisplayName(); }
  void LinkToMaster(TScenarioDataSource* master, const TCustomValue* reference) override;

  // --- TDataSourceDisplay ---
  std::string DisplayName() const override { return GetDisplayName(); }
  const TOMTypeAddr* DisplayClassAddr() const override { return GetClassAddr(); }
  bool IsList() const override { return GetIsList(); }

 protected:
  // A field of the shared record that must be of the kind; a cell of another kind raises
  // "Неверное поле %d записи источника данных".
  PConstCell FieldOfKind(int n, std::uint8_t kind) const;

 private:
  friend class TDSLink;
  friend class TDSGroup;

  void CheckPeerField(int n);
  void DropField(int n);
  void WriteBool(int n, bool value);
  void WriteInt(int n, std::int32_t value);
  const TOMAddr* AddrOf(int n) const;
  void SetAddr(int n, const TOMAddr* address);
  void LinkDerived(TCustomDataSource* master);
  void LinkOutgoingRelations(TCustomDataSource* master);
  void OnPeerField(TConstRoute path);

  int FId = 0;
  std::unique_ptr<TDistributedMaker> FRecord;
  std::unique_ptr<TDSSlaveLinkList> FSlaveLinks;
  std::unique_ptr<TDSMasterLinkList> FMasterLinks;
  int FDirectoryIndex = 0;
  TDSDirectory* FDirectory = nullptr;
  std::unique_ptr<TASCList> FContexts;
  bool FDeleteProtect = false;
  std::unique_ptr<TOMDObjAddr> FCurrent;
  std::unique_ptr<TSCVarList> FVars;
  TSCVarList* FGlobalVars = nullptr;
  std::unique_ptr<TTransportConnection> FConnection;
  std::unique_ptr<TDSAttrOptions> FOptions;
  TDSGroup* FGroup = nullptr;
  bool FSlavesSuppressed = false;
  bool FLoading = false;
  bool FDestroying = false;
  std::unique_ptr<TSignal> FChangeSignal;
};

}  // namespace kr
