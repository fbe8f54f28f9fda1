/*
 * Implements the common element of a nested diagram and its bridge to a physical layout model.
 * Elements form a tree in which a parent deletes its children, positions are relative to the
 * parent, and the parameters with the physics world are found by climbing to the nearest ancestor
 * that has them. EnsurePhysics gives every element of a subtree a body, PushToPhysics copies
 * geometry into the bodies, and PullFromPhysics brings it back. Fields and spring ends hang on the
 * body, so they depend on its lifetime. SaveParams and LoadParams exchange the element's state as
 * named values.
 */
#include "views/om2d/om_view.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "metadata/constructor/meta_constructor.h"
#include "platform/exception.h"
#include "platform/list.h"

namespace kr {

// --- TOMVParams ---

TOMVParams::TOMVParams() { SetWorld(std::make_unique<TPhysWorld>()); }

TOMVParams::~TOMVParams() = default;

void TOMVParams::SetWorld(std::unique_ptr<TPhysWorld> world) {
  FWorld = std::move(world);
  // Cleared at once, so that the pointer does not outlast the former world; with a null world it
  // stays null.
  FSprings = nullptr;
  if (!FWorld) return;
  auto* springs = new TPhysElasticField;
  springs->Stiffness = 10.0L;
  springs->Length = 50.0L;
  springs->SetWorld(FWorld.get());
  FSprings = springs;
}

// --- TViewBind ---

TViewBind::TViewBind(TOMVCustom* target) { SetTarget(target); }

TViewBind::~TViewBind() { SetTarget(nullptr); }

// Keeps both sides in step: an element lists exactly the binds that point at it, which lets its
// destructor reset them through ReleaseBinds.
void TViewBind::SetTarget(TOMVCustom* target) {
  if (target == FTarget) return;
  if (FTarget) FTarget->RemoveBind(this);
  FTarget = target;
  if (FTarget) FTarget->AddBind(this);
}

void TViewBind::FreeTarget() {
  TOMVCustom* target = FTarget;
  if (!target) return;
  // Unbinding clears FTarget, which is why the element was copied to a local first; any other
  // binds on it are reset by its destructor.
  SetTarget(nullptr);
  delete target;
}

TViewBindRef::~TViewBindRef() { SetSpringAgent(nullptr); }

void TViewBindRef::SetSpringAgent(TPhysElasticFieldAgent* agent) {
  // The agent is owned here, so setting the same one again must not reach the delete below.
  if (agent == FSpringAgent) return;
  delete FSpringAgent;
  FSpringAgent = agent;
}

// --- TOMVCustom ---

TOMVCustom::TOMVCustom() : plat::TComponent(nullptr), GUID(NewGuidHex()) {}

TOMVCustom::~TOMVCustom() {
  FAddr.reset();
  while (!FChildren.empty()) delete FChildren.front();  // each leaves the list itself
  // The children's agents have left the hosted fields; the fields go before the body.
  while (!FFields.empty()) {
    auto first = FFields.begin();
    TPhysCustomField* field = first->second;
    // Taken out of the map before the delete, so FieldByKind cannot return a field that is being
    // destroyed.
    FFields.erase(first);
    delete field;
  }
  // The body frees the spring ends others made on it.
  FPartnerAgents.clear();
  // The body goes before FParams, because this element's own parameters may own the world the body
  // was put in.
  FBody.reset();
  SetParent(nullptr);
  FParams.reset();
  ReleaseBinds();
}

TDeclaration* TOMVCustom::GetDeclaration() const {
  return Constructor ? Constructor->GetDeclaration() : nullptr;
}

void TOMVCustom::SetAddr(std::unique_ptr<TDeclEntityAddr> addr) {
  FAddr = std::move(addr);
  // Called after the new address is stored, and also when it is null. The destructor resets FAddr
  // directly and so skips this call.
  AddrChanged();
}

// The element joins the end of the new parent's list, and its X, Y and Z stay as they are, so its
// absolute position shifts with the parent. The chain of parents must end in a null one, since
// GetParams and IsVisible climb it.
void TOMVCustom::SetParent(TOMVCustom* parent) {
  if (parent == FParent) return;
  if (FParent) {
    auto& siblings = FParent->FChildren;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
  }
  FParent = parent;
  if (FParent) FParent->FChildren.push_back(this);
}

// Indexes count from 1: Child(1) is FChildren[0], while 0 and ChildCount() + 1 both throw.
TOMVCustom* TOMVCustom::Child(int index) const {
  if (index < 1 || index > ChildCount())
    throw plat::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FChildren[static_cast<std::size_t>(index - 1)];
}

// The loop ends because a child's destructor calls SetParent(nullptr), which takes it out of this
// list.
void TOMVCustom::DeleteChildren() {
  while (!FChildren.empty()) delete FChildren.back();
}

// Looks depth first, the element itself before its children, and returns the first match.
TOMVCustom* TOMVCustom::FindByGUID(const std::string& guid) {
  if (GUID == guid) return this;
  for (TOMVCustom* child : FChildren)
    if (TOMVCustom* found = child->FindByGUID(guid)) return found;
  return nullptr;
}

void TOMVCustom::SetParams(std::unique_ptr<TOMVParams> params) { FParams = std::move(params); }

// The nearest parameters win: an element's own hide those of its ancestors. The result is null
// when the whole chain has none.
TOMVParams* TOMVCustom::GetParams() const {
  if (FParams) return FParams.get();
  return FParent ? FParent->GetParams() : nullptr;
}

plat::TRect TOMVCustom::AbsRect() const {
  const auto left = static_cast<std::int32_t>(std::trunc(AbsX()));
  const auto top = static_cast<std::int32_t>(std::trunc(AbsY()));
  // The far edges start from the already truncated corner: AbsX 10.7 with WX 20.5 gives left 10
  // and right 30, not the 31 that 31.2 would give.
  return {left, top, static_cast<std::int32_t>(std::trunc(left + WX)),
          static_cast<std::int32_t>(std::trunc(top + WY))};
}

// Changes just the element's own coordinates; the body keeps its old ones until PushToPhysics.
// With the parent at 100, an ax of 130 stores X = 30.
void TOMVCustom::SetAbsolutePos(TPhysFloat ax, TPhysFloat ay, TPhysFloat az) {
  if (FParent) {
    X = ax - FParent->AbsX();
    Y = ay - FParent->AbsY();
    Z = az - FParent->AbsZ();
  } else {
    X = ax;
    Y = ay;
    Z = az;
  }
}

void TOMVCustom::SetBounds(TPhysFloat x, TPhysFloat y, TPhysFloat wx, TPhysFloat wy) {
  X = x;
  Y = y;
  WX = wx;
  WY = wy;
}

void TOMVCustom::SetSize(TPhysFloat wx, TPhysFloat wy) {
  WX = wx;
  WY = wy;
}

// The parent must be visible itself and must also agree to show its children in general and this
// one in particular. A root depends on its own flag alone.
bool TOMVCustom::IsVisible() const {
  if (!FParent) return Visible;
  return Visible && FParent->IsVisible() && FParent->ShowsChildren() && FParent->ShowsChild(this);
}

TOMVCustom* TOMVCustom::HitTest(std::int32_t px, std::int32_t py) {
  if (!IsVisible()) return nullptr;
  // Children are asked before the element's own bounds are tested, so the innermost hit wins and a
  // child reaching outside its parent is still found. Where siblings overlap, the earlier in the
  // list wins.
  for (TOMVCustom* child : FChildren)
    if (TOMVCustom* hit = child->HitTest(px, py)) return hit;
  const TPhysFloat ax = AbsX(), ay = AbsY();
  if (ax <= px && px <= ax + WX && ay <= py && py <= ay + WY) return this;
  return nullptr;
}

// A flag set on an ancestor holds for its whole subtree; a descendant cannot switch it off.
bool TOMVCustom::EffectiveOnlyReciprocal() const {
  if (DrawOnlyReciprocityReleations) return true;
  return FParent && FParent->EffectiveOnlyReciprocal();
}

bool TOMVCustom::IsHot() const {
  const TOMVParams* params = GetParams();
  return params && params->ElementIsHot(this);
}

void TOMVCustom::ClearDebugInfo(bool recursive) {
  DebugText.clear();
  DebugDone = false;
  if (recursive)
    for (TOMVCustom* child : FChildren) child->ClearDebugInfo(true);
}

void TOMVCustom::AddBind(TViewBind* bind) {
  // A bind is listed once at most, so the single erase in RemoveBind removes it completely.
  if (std::find(FBinds.begin(), FBinds.end(), bind) == FBinds.end()) FBinds.push_back(bind);
}

void TOMVCustom::RemoveBind(TViewBind* bind) {
  auto it = std::find(FBinds.begin(), FBinds.end(), bind);
  if (it != FBinds.end()) FBinds.erase(it);
}

void TOMVCustom::ReleaseBinds() {
  while (!FBinds.empty()) FBinds.back()->SetTarget(nullptr);  // each leaves the list
}

// --- Physics bridge ---

void TOMVCustom::EnsurePhysics() {
  // An existing body is kept, so a repeated call just adds bodies for elements that have joined
  // since. The element's own body is made before those of its children.
  if (!FBody) {
    TOMVParams* params = GetParams();
    if (!params || !params->World())
      throw plat::Exception("Элемент схемы не принадлежит схеме: нет мира раскладки");
    FBody = std::make_unique<TPhysObject>();
    FBody->SetWorld(params->World());
    // Asks IsHot at the moment of the call, so the body needs no update when the hot element
    // changes.
    FBody->OnFixed = [this] { return IsHot(); };
  }
  for (TOMVCustom* child : FChildren) child->EnsurePhysics();
}

void TOMVCustom::RefreshPhysics() {
  BuildPhysics();
  // Not recursive here, because the loop below has each child build and push its own part.
  PushToPhysics(false);
  for (TOMVCustom* child : FChildren) child->RefreshPhysics();
}

void TOMVCustom::PushToPhysics(bool recursive) {
  // The negated test catches a size that is not a number as well as a negative one; zero is kept.
  // The element's own size is corrected, not just the body's.
  if (!(WX >= 0)) WX = 20.0L;
  if (!(WY >= 0)) WY = 20.0L;
  if (FBody) {
    FBody->X = X;
    FBody->Y = Y;
    FBody->Z = Z;
    FBody->SizeX = WX;
    FBody->SizeY = WY;
    FBody->SizeZ = WZ;
  }
  if (recursive)
    for (TOMVCustom* child : FChildren) child->PushToPhysics(true);
  // Spring ends that others made on this element are attached to its middle: a WX of 80 gives
  // OffsetX 40. They are updated after the size correction above, so they see valid sizes.
  for (TPhysElasticFieldAgent* agent : FPartnerAgents) {
    agent->SetObj(FBody.get());
    agent->OffsetX = WX / 2;
    agent->OffsetY = WY / 2;
    agent->PosX = CenterX();
    agent->PosY = CenterY();
    agent->PosZ = CenterZ();
  }
}

void TOMVCustom::PullFromPhysics(bool recursive) {
  // A fixed element ignores what the layout did to its body, but its children are still read back
  // below.
  if (!Fixed && FBody) {
    X = FBody->X;
    Y = FBody->Y;
    Z = FBody->Z;
    WX = FBody->SizeX;
    WY = FBody->SizeY;
    WZ = FBody->SizeZ;
  }
  if (recursive)
    for (TOMVCustom* child : FChildren) child->PullFromPhysics(true);
}

// There is one field per kind, and an unknown kind gives null and stores nothing. Call
// EnsurePhysics first: CreateField passes the body of that moment as the host, and EnsurePhysics
// does not hand a later body to existing fields.
TPhysCustomField* TOMVCustom::EnsureField(const std::string& kind) {
  if (TPhysCustomField* existing = FieldByKind(kind)) return existing;
  TPhysCustomField* field = CreateField(kind);
  if (!field) return nullptr;
  if (TOMVParams* params = GetParams()) field->SetWorld(params->World());
  FFields.emplace(kind, field);
  return field;
}

TPhysCustomField* TOMVCustom::FieldByKind(const std::string& kind) const {
  auto it = FFields.find(kind);
  return it == FFields.end() ? nullptr : it->second;
}

// Strengths and offsets are copied when the field is made, so a K_Fence or K_Hold changed
// afterwards, for instance by LoadParams, does not reach an existing field through EnsureField.
TPhysCustomField* TOMVCustom::CreateField(const std::string& kind) {
  if (kind == "fence") {
    auto* field = new TPhysFenceField;
    field->SetHost(FBody.get());
    field->K = K_Fence;
    return field;
  }
  if (kind == "static") {
    auto* field = new TPhysStaticField;
    field->K = K_Static;
    return field;
  }
  if (kind == "hold") {
    auto* field = new TPhysHoldField;
    field->K = K_Hold;
    field->SetHost(FBody.get());
    field->SetReciprocal(true);
    return field;
  }
  if (kind == "offsprings") {
    auto* field = new TPhysOffspringsField;
    field->K = 10.0L;
    field->SetHost(FBody.get());
    field->SetReciprocal(true);
    const TOMVParams* params = GetParams();
    field->OffsetX = params ? params->OffspringOffsetX : 0;
    field->Spacing = params ? params->OffspringSpacing : 0;
    return field;
  }
  return nullptr;
}

void TOMVCustom::AddPartnerAgent(TPhysElasticFieldAgent* agent) {
  // Duplicates are refused because RemovePartnerAgent erases one entry and deletes the agent; a
  // second entry would be left pointing at freed memory.
  if (std::find(FPartnerAgents.begin(), FPartnerAgents.end(), agent) == FPartnerAgents.end())
    FPartnerAgents.push_back(agent);
}

void TOMVCustom::RemovePartnerAgent(TPhysElasticFieldAgent* agent) {
  auto it = std::find(FPartnerAgents.begin(), FPartnerAgents.end(), agent);
  // An agent that is not in the list is left alone, not deleted.
  if (it == FPartnerAgents.end()) return;
  FPartnerAgents.erase(it);
  delete agent;
}

// Writes the element and its body together, so a corrected position holds in the layout without a
// full PushToPhysics.
void TOMVCustom::SetBodyX(TPhysFloat x) {
  X = x;
  if (FBody) FBody->X = x;
}

void TOMVCustom::SetBodyY(TPhysFloat y) {
  Y = y;
  if (FBody) FBody->Y = y;
}

namespace {

bool Sane(TPhysFloat value) {
  if (std::isnan(value)) return false;
  const TPhysFloat magnitude = std::fabs(value);
  // The test is on magnitude, so -50 passes, while 1e-12, 250000 and infinity fail. Zero fails as
  // well, but SanitizePosition replaces it with zero again.
  return 1e-8L <= magnitude && magnitude <= 100000;
}

}  // namespace

void TOMVCustom::SanitizePosition() {
  if (!Sane(X)) SetBodyX(0);
  if (!Sane(Y)) SetBodyY(0);
}

void TOMVCustom::ClampToParent() {
  // Runs even for an element without a parent, which has no bounds to be clamped to.
  SanitizePosition();
  if (!FParent) return;
  // Negated comparisons: a value that is not a number counts as outside.
  if (!(X >= 0)) SetBodyX(1);
  if (!(Y >= 0)) SetBodyY(1);
  // Touching the parent's edge is allowed; beyond it the element is set back with one unit to
  // spare. With a parent 200 wide and WX 50, X = 150 stays and X = 180 becomes 149. This check
  // follows the one for the left edge, so an element wider than its parent ends at a negative X.
  if (!(X + WX <= FParent->WX)) SetBodyX(FParent->WX - WX - 1);
  if (!(Y + WY <= FParent->WY)) SetBodyY(FParent->WY - WY - 1);
}

// --- Named values ---

namespace {

// The common named values in writing order: the float ones, then the rest by hand.
struct TFloatValue {
  const char* Name;
  TPhysFloat TOMVCustom::*Field;
};

// SaveParams and LoadParams both walk these tables, so a row added here is written and read alike;
// the names are the keys of the stored values.
constexpr TFloatValue kPositionValues[] = {
    {"X", &TOMVCustom::X},   {"Y", &TOMVCustom::Y},   {"Z", &TOMVCustom::Z},
    {"WX", &TOMVCustom::WX}, {"WY", &TOMVCustom::WY}, {"WZ", &TOMVCustom::WZ},
};

constexpr TFloatValue kConstantValues[] = {
    {"Massa", &TOMVCustom::Massa},         {"Q", &TOMVCustom::Q},
    {"K_Fence", &TOMVCustom::K_Fence},     {"K_Hold", &TOMVCustom::K_Hold},
    {"K_Sliding", &TOMVCustom::K_Sliding}, {"K_Static", &TOMVCustom::K_Static},
};

// Extended floats are stored after a one-byte prefix of -1.
constexpr std::uint8_t kFloatPrefix = 0xFF;

long double ReadFloatValue(const TObjMaker& maker, const char* name) {
  PCell cell = maker.FindNamedValue(name);
  // A value missing from the stored data reads as 0.
  return cell ? CellToFloat(cell, 0) : 0;
}

}  // namespace

void TOMVCustom::SaveParams(TObjMaker& maker) const {
  for (const auto& value : kPositionValues)
    maker.AddNamedValue(value.Name, FloatToCell(kFloatPrefix, this->*value.Field));
  maker.AddNamedValue("GUID", StringToCell(GUID));
  maker.AddNamedValue("Color", IntegerToCell(Color));
  for (const auto& value : kConstantValues)
    maker.AddNamedValue(value.Name, FloatToCell(kFloatPrefix, this->*value.Field));
  maker.AddNamedValue("Name", StringToCell(Name()));
  maker.AddNamedValue("Fixed", BooleanToCell(Fixed ? -1 : 0));
  maker.AddNamedValue("Visible", BooleanToCell(Visible ? -1 : 0));
  maker.AddNamedValue("DrawOnlyReciprocityReleations",
                      BooleanToCell(DrawOnlyReciprocityReleations ? -1 : 0));
}

// Replaces the whole saved state: an absent value resets its field to zero, false or an empty
// string instead of keeping what the constructor set, GUID included. Bodies are not updated here,
// so PushToPhysics has to follow where they exist.
void TOMVCustom::LoadParams(TObjMaker& maker) {
  for (const auto& value : kPositionValues) this->*value.Field = ReadFloatValue(maker, value.Name);
  for (const auto& value : kConstantValues) this->*value.Field = ReadFloatValue(maker, value.Name);
  PCell cell = maker.FindNamedValue("GUID");
  GUID = cell ? CellToString(cell) : std::string();
  cell = maker.FindNamedValue("Color");
  Color = cell ? CellToInteger(cell) : 0;
  cell = maker.FindNamedValue("Name");
  SetName(cell ? CellToString(cell) : std::string());
  cell = maker.FindNamedValue("Fixed");
  Fixed = cell && CellToBoolean(cell, false);
  cell = maker.FindNamedValue("Visible");
  Visible = cell && CellToBoolean(cell, false);
  cell = maker.FindNamedValue("DrawOnlyReciprocityReleations");
  DrawOnlyReciprocityReleations = cell && CellToBoolean(cell, false);
}

}  // namespace kr
