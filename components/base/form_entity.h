// Forms: a form is a tree of scenario entities whose root is a form entity. The form plug-ins
// answer the session's form-open request by building the tree from the form's stored resource
// (or a default form when it has none); the form entity knows its form address, saves the whole
// tree back as the form's resource, and asks before saving a form that was loaded with errors.
// Add-ons (TFormPlugin) are small objects attached to a form entity with settings of their own
// kept in the form's record; the entity placer puts new entities onto a parent in rows.
//
// A form resource is the form's entity-tree record (entity_tree_record.h) packed and compressed
// into one cell of kind 17; a cell of any other kind is read as the uncompressed record (older
// resources).
//
// Form entity record, besides the scenario entity's fields:
//   "Plugins"  keyed record (StoreKeyedValue): add-on name -> the cell tree its SaveSettings
//              wrote; only add-ons that wrote something, and the key only when one did.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "platform/gui/types.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TComponentSaver;
class TCustomFormEntity;
class TClientSession;
class TCustomValue;
class TFormLoadParams;
class TFormDecl;
class TFormPlugin;
class TOMForm;
class TOMFormAddr;
class TOMTypeAddr;

// The kind of cell a packed form resource is compressed into.
inline constexpr std::uint8_t kFormResourceCellKind = 17;
// The entity record key of the add-ons' settings.
inline constexpr const char* kFormPluginsKey = "Plugins";

// --- The form plug-in base ---------------------------------------------------------------------

// Answers the session's form-open requests. The base builds a form from its stored resource;
// each kind of form has a subclass that accepts its own kind and supplies the default entity.
class TCustomFormPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TCustomFormPlugin, TCoreClientPlugin)
  // Marks the plug-in as a form plug-in and follows the application's session changes: whenever
  // a session exists the form-open handler listens to its form-load signal.
  explicit TCustomFormPlugin(plat::TComponent* owner = nullptr);
  ~TCustomFormPlugin() override;

  void SessionOpened() override;

  // The form entity for a form without a stored resource, owned by the request's parent; nil
  // here (every subclass overrides it).
  virtual TCustomFormEntity* CreateDefaultForm();
  // Builds the form of the current request and stores it as the request's entity. A request
  // without a parent gets the session's desktop entity (else the session) as its parent first.
  virtual void LoadForm();

  // The request being served; nil outside the form-open handler.
  TFormLoadParams* CurrentRequest() const { return FCurrentRequest; }

 protected:
  // The request's value as a form address; nil when it is none.
  const TOMFormAddr* RequestFormAddr() const;

 private:
  void SessionChangedHandler(TObject* sender, std::intptr_t parameter);
  void FormLoadHandler(TObject* sender, std::intptr_t parameter);

  TFormLoadParams* FCurrentRequest = nullptr;
};

// --- The form entity ---------------------------------------------------------------------------

// The root of one open form.
class TCustomFormEntity : public TScenarioEntity {
 public:
  KR_CLASS(TCustomFormEntity, TScenarioEntity)
  std::string GetKindCaption() override { return "Форма"; }

  // Sets the form-entity state bit.
  explicit TCustomFormEntity(plat::TComponent* owner = nullptr);
  // Detaches the add-ons still attached.
  ~TCustomFormEntity() override;

  // --- Addresses ---
  const TOMFormAddr* FormAddr() const { return FFormAddr.get(); }
  // Takes the address, frees the old one (and the class address made from it).
  void SetFormAddr(std::unique_ptr<TOMFormAddr> address);
  // The address of the form's class, made on first request; nil for an invalid form address.
  TOMTypeAddr* GetTypeAddr();
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> address);

  // --- Where the resource came from ---
  // The GUID text of the form configuration whose resource was loaded.
  const std::string& ConfigID() const { return FConfigID; }
  void SetConfigID(const std::string& id) { FConfigID = id; }
  bool LoadedFromFile() const { return FLoadedFromFile; }
  void SetLoadedFromFile(bool value) { FLoadedFromFile = value; }
  bool LoadErrors() const { return FLoadErrors; }
  void SetLoadErrors(bool value) { FLoadErrors = value; }
  bool SaveDeclined() const { return FSaveDeclined; }
  void SetSaveDeclined(bool value) { FSaveDeclined = value; }

  // --- Saving ---
  // Asks before closing a form loaded with errors: Cancel keeps it open (false), No closes it
  // and skips the next save.
  bool ConfirmClose();
  // Asks before saving a form loaded with errors; false without asking while the application
  // terminates.
  bool ConfirmSave();
  // Skips one save after the user declined it, else SaveForm.
  void SaveUnlessDeclined();
  // A new compressed cell (kind 17) of the whole tree; the caller owns it.
  PCell PackForm();

  // --- Add-ons ---
  void AddFormPlugin(TFormPlugin* plugin);
  void RemoveFormPlugin(TFormPlugin* plugin);
  // Gives the add-on its stored settings, when the form's record holds any under its name.
  void LoadPluginSettings(TFormPlugin* plugin);
  int FormPluginCount() const { return static_cast<int>(FPlugins.size()); }
  TFormPlugin* FormPlugin(int index) const { return FPlugins.at(static_cast<std::size_t>(index)); }

  // --- Virtual operations ---
  // Writes the form's resource to its override file when it came from one, else to the store.
  virtual void SaveForm();
  // Puts the action into the form: bit 0 the header, bit 1 the context menu. Nothing here.
  virtual void AddFormAction(TKRCustomAction* action, std::uint8_t placement) {}

  void CreateView() override;
  void DestroyView() override;
  void BeforeDestruction() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;

 private:
  void RunModeHandler(TObject* sender, std::intptr_t parameter);

  std::unique_ptr<TOMFormAddr> FFormAddr;
  std::unique_ptr<TOMTypeAddr> FTypeAddr;
  std::string FConfigID;
  bool FLoadedFromFile = false;
  bool FLoadErrors = false;
  bool FSaveDeclined = false;
  TCellHolder FPluginSettings;         // a copy of the record under "Plugins"
  std::vector<TFormPlugin*> FPlugins;  // not owned
};

// --- Add-ons -------------------------------------------------------------------------------------

// A small object attached to one form entity, with named settings of its own stored in the
// form's record.
class TFormPlugin : public TObject {
 public:
  explicit TFormPlugin(const std::string& name);
  // Detaches from the form.
  ~TFormPlugin() override;
  TFormPlugin(const TFormPlugin&) = delete;
  TFormPlugin& operator=(const TFormPlugin&) = delete;

  const std::string& Name() const { return FName; }
  TCustomFormEntity* Form() const { return FForm; }
  // Leaves the previous form's add-on list and joins the new one's (nil: attached to none).
  void SetForm(TCustomFormEntity* form);

  // Nothing here.
  virtual void LoadSettings(TComponentSaver& saver) {}
  virtual void SaveSettings(TComponentSaver& saver) {}

 private:
  friend class TCustomFormEntity;
  std::string FName;
  TCustomFormEntity* FForm = nullptr;
};

// --- The placer ----------------------------------------------------------------------------------

// Places entities left to right in rows on a parent entity, snapping to a grid of the gap.
class TEntityPlacer {
 public:
  // The program-wide default spacing.
  static constexpr std::int32_t kDefaultGap = 5;

  plat::TPoint Point{0, 0};
  TCustomScenarioEntity* Parent = nullptr;
  std::int32_t RowBottom = 0;
  std::int32_t Gap = kDefaultGap;

  // Moves the current point to the nearest grid point of the parent's client rectangle (ties to
  // even); a gap of 0 or less leaves it where it is.
  void SnapToGrid(const plat::TRect& parentClient);
  // Moves the entity's control to the current point, wrapping to a new row when it would pass
  // the parent's right edge, and advances. "Не указана PlatformEntity" without a parent.
  void Place(TCustomScenarioEntity* entity);
};

// The form entity tree of a stored form resource (a cell of kind 17 is decompressed first, any
// other is taken as the uncompressed record), loaded by the session under the parent, without
// views when asked. A resource that is not a sound cell tree raises before anything reads it; a
// tree whose root is no form entity is freed and raises the invalid-cast error. loadErrors tells
// whether the loader met (and showed) errors.
TCustomFormEntity* LoadFormResource(TClientSession& session, PConstCell resource,
                                    plat::TComponent* parent, bool noView, bool& loadErrors);

// The form the address names in the open facade, and its declaration; nil when the address is
// missing or invalid, no facade is open, or it names no form.
TOMForm* FindForm(const TOMFormAddr* address);
TFormDecl* FindFormDecl(const TOMFormAddr* address);

// The open form of the current client session whose form address equals the address; nil when
// none, and for no address.
TCustomFormEntity* FindOpenForm(const TCustomValue* address);
// Focuses and raises the window of the open form with the address (when it is a form window);
// whether such a form is open.
bool BringOpenFormToFront(const TCustomValue* address);
// Places the entity on its parent entity at the screen point (the designer's click that the
// session's selection keeps); a negative gap keeps the default.
void PlaceEntityAt(TCustomScenarioEntity* entity, plat::TPoint screenPoint, std::int32_t gap);

// Registers the form base's classes in the entity class list.
void RegisterFormComponentClasses();

}  // namespace kr
