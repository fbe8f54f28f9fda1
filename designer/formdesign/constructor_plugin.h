// The visual class constructor's plug-in: the nineteen design actions of the constructor's menu
// (kind 1) that create classes, attributes, analytic attributes, mount points and relations
// through the object-model designer's dialogs and put a field for the new element where the
// designer clicked; the form hooks that build constructor desktops, class forms and task forms;
// the place analyzer that finds the attributes a place does not show yet; and the action mapper
// that decides which of the commands are offered for the selected entity.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "components/base/form_entity.h"
#include "designer/formdesign/construct_forms.h"
#include "foundation/cells/values.h"
#include "foundation/containers/signals.h"
#include "metadata/addr/om_addr.h"
#include "runtime/base/common_types.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TClientSession;
class TCustomScenarioEntity;
class TOMAttr;
class TOMType;
class TScenarioEntity;

// Indexes of the constructor's actions, in the order in which they are registered.
enum TConstructActionIndex : int {
  caCreateAttr = 0,
  caCreateAnalytic,
  caCreateClass,
  caCreateClassDefaults,
  caCreateSuccessorClass,
  caCreateChild,
  caCreateChild2,
  caCreateMountPoint,
  caCreateSingleRel,
  caCreateTransRel,
  caCreateEnumRel,
  caCreateEmbeddingRel,
  caCreateAccordanceRel,
  caCreateInternalRel,
  caCreateOne2OneRel,
  caCreateChainRel,
  caAttrProps,
  caClassProps,
  caPlaceConstruct,
  kConstructActionCount
};

// One action: its name, caption and image; the class-creation action (0 none) or the relation
// kind (-1 none) it runs with.
struct TConstructActionInfo {
  const char* Name;
  const char* Caption;
  const char* ImageAddr;
  std::uint8_t ClassAction;
  int RelKind;
};

const std::array<TConstructActionInfo, kConstructActionCount>& ConstructActionInfos();

// The constructor's design-menu kind set: kind 1 "Конструктор" only.
inline constexpr std::uint8_t kConstructDesignKinds = 1 << 1;
inline constexpr const char* kNotImplementedYet = "Пока не реализовано";

// A class's constructor form is opened with these: the class whose form it is (owned).
class TConstructLoadParams : public TFormLoadParams {
 public:
  TConstructLoadParams() = default;
  ~TConstructLoadParams() override;

  const TOMTypeAddr* TypeAddr() const { return FTypeAddr.get(); }
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> address) { FTypeAddr = std::move(address); }

 private:
  std::unique_ptr<TOMTypeAddr> FTypeAddr;
};

// The analysis of one place (an entity on a constructor form or desktop): which attribute
// addresses are shown under it, and whether its class has an attribute still to place.
class TPlaceAnalyzer : public TObject {
 public:
  TPlaceAnalyzer() = default;
  ~TPlaceAnalyzer() override;

  // The class whose attributes a place shows: up from the entity, the first form entity's class
  // or class panel's value type; nil when none gives one (the caller owns the copy).
  static std::unique_ptr<TOMTypeAddr> FindPlaceType(TCustomScenarioEntity* entity);

  // Takes the place (not owned) and analyses it again when it changed.
  void SetPlace(TCustomScenarioEntity* entity);
  TCustomScenarioEntity* Place() const { return FPlace; }
  // Clears and collects the placed list, then looks for an unplaced attribute.
  void Analyse();

  // Copies of the attribute addresses shown under the place.
  const TValueList& Placed() const { return FPlaced; }
  bool HasUnplaced() const { return FHasUnplaced; }

  // The first attribute of the type that is not placed yet (no placed address names it), is a
  // user attribute, is no relation to the superclass and no sorting; nil when there is none.
  static TOMAttr* FirstUnplacedAttr(TOMType& type, const TValueList& placed);

 private:
  void Collect(TCustomScenarioEntity* entity, bool isPlace);

  TCustomScenarioEntity* FPlace = nullptr;
  TValueList FPlaced;
  bool FHasUnplaced = false;
};

class TConstructorPlugin : public TCustomFormPlugin, public TConstructorHost {
 public:
  KR_CLASS(TConstructorPlugin, TCustomFormPlugin)

  // Becomes the current constructor plug-in (and the entities' constructor host).
  explicit TConstructorPlugin(plat::TComponent* owner = nullptr);
  // Stops being the current one.
  ~TConstructorPlugin() override;

  // Makes the actions (client applications only).
  void AfterConstruction() override;
  // Registers the actions with the session, in the order of their indexes.
  void SessionOpened() override;

  // The action at the index; nil outside a client application or out of range.
  TDesignAction* Action(int index) const;
  // Fired after entities were placed.
  TSignal& ChangeSignal() override { return *FChangeSignal; }

  // Places the entity in the session's selected entity at the selection's point.
  static void PlaceAtSelection(TCustomScenarioEntity* entity);
  // Brings the class's open constructor form to the front, else opens the class's first
  // constructor form (made when it has none) next to the button.
  void OpenClassForm(const TOMTypeAddr& classAddr, TObject* button) override;
  // The place command on the entity: it becomes the selected entity, the point its top left
  // corner, and the command runs when it is offered.
  void PlaceConstruct(TCustomScenarioEntity* place) override;
  bool HasUnplaced(TCustomScenarioEntity* place) override;

  // Only requests for constructor desktops and class forms are built here.
  void LoadForm() override;
  // Form type 4: a constructor desktop; 5: a class form; 6: a task form; nil otherwise.
  TCustomFormEntity* CreateDefaultForm() override;
  TCustomFormEntity* CreateFormEntity() { return CreateDefaultForm(); }

  // The handlers, each on the session's selection.
  void Execute(int index);
  void CreateAttr(bool analytic);
  void CreateRelation(std::uint8_t kind);
  void CreateClass(std::uint8_t classAction);
  void CreateMountPoint();
  void AttrProps();
  void ClassProps();
  void PlaceConstruct();

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TClientSession* CurrentSession() const;
  // Makes a field of the class under the selected entity for the address and puts it at the
  // selection's point, shown and focused; freed again when that fails.
  TScenarioEntity* MakeField(TClientSession& session, TClass fieldClass,
                             TCustomScenarioEntity* parent, const TOMAttrAddr& address);

  std::array<TDesignAction*, kConstructActionCount> FActions{};  // owned as components
  TSignal* FChangeSignal = nullptr;                               // owned as a component
};

// The current constructor plug-in; nil when none exists.
TConstructorPlugin* CurrentConstructorPlugin();

// What the offering rules look at for the selected entity.
enum class TConstructPlaceKind : std::uint8_t {
  Other,
  Desktop,      // a constructor desktop
  Form,         // a class's constructor form
  Task,         // another constructor form
  AttrField,    // a plain attribute field
  RefField,     // a reference field
  ClassField,   // a class button
  ClassPanel,   // a class panel
  DecorPanel,   // a decoration panel
};

struct TConstructOfferInput {
  TConstructPlaceKind Kind = TConstructPlaceKind::Other;
  // The class of the place (nil when its address is none or invalid).
  TOMType* PlaceType = nullptr;
  // A field's attribute (nil when the address is invalid or the entity is no field).
  TOMAttr* FieldAttr = nullptr;
  // Every selected entity is a constructor field or a decoration.
  bool AllDeletable = false;
  // A place analysis of the entity found unplaced attributes.
  bool HasUnplaced = false;
};

// What the rules offer: the constructor's actions by index and the three foreign actions.
struct TConstructOffer {
  std::array<bool, kConstructActionCount> Actions{};
  bool VisualProps = false;
  bool Delete = false;
  bool CreatePanel = false;
};

// The superclass (type id 30) or a user class.
bool IsClassCapable(const TOMType* type);
TConstructOffer ConstructOfferings(const TConstructOfferInput& input);

class TConstructActionMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TConstructActionMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// The plug-in and the mapper in their class lists (the module's registration; repeatable).
void RegisterConstructorPluginClasses();

}  // namespace kr
