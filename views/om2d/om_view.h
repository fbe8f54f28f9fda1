// The element base of the 2D model view: every box of a scheme (class, attribute, socket,
// inheritance marker, comment, scheme reference, the scheme itself) is a TOMVCustom. The
// elements form a tree rooted at the scheme; an element keeps its position and size relative to
// its parent, owns one body of the layout engine, hosts the fields that act on its children,
// and answers hit tests. The scheme's parameter block (TOMVParams) holds the physics world and
// the drawing settings every element of the scheme shares.
//
// Ownership: an element frees its children, its hosted fields, its body and its parameter
// block (which frees the world). The children are freed before the hosted fields, so that every
// agent has left a field before the field goes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/obj_maker.h"
#include "metadata/model/decl_address.h"
#include "platform/component.h"
#include "platform/gui/types.h"
#include "views/physics/phys_world.h"

namespace kr {

class TOMVCustom;
class TMetaConstructor;
class TOMDebugger;  // the model debugger; built later, nil until then

namespace plat {
class TControl;
}

// The parameter block of one scheme, owned by the scheme root and shared by its elements.
class TOMVParams {
 public:
  TOMVParams();
  TOMVParams(const TOMVParams&) = delete;
  TOMVParams& operator=(const TOMVParams&) = delete;
  ~TOMVParams();

  bool ShowResultForce = false;
  bool DrawBodies = false;
  bool DrawLinks = false;
  std::int32_t LinkWidth = 10;
  plat::TColor LinkColor = 0xD7D7D7;
  bool DrawChains = false;
  std::int32_t ChainWidth = 1;
  plat::TColor ChainColor = 0x0B8FB0;
  bool ShowTypeIcons = true;
  bool ShowFuncIcons = true;
  std::int32_t ChainArrowSize = 7;
  plat::TColor FuncAttrBrush = 0xBEBEF5;
  plat::TColor DynamicAttrBrush = 0x00FFFF;
  plat::TColor AttrBrush = 0xBEF5BE;
  std::int32_t SocketSpringLength = 5;
  TPhysFloat TypeIconSize = 35.0L;
  plat::TControl* ParentControl = nullptr;
  std::int32_t RefSpringLength = 20;
  std::int32_t RefSpringK = 1;
  std::int32_t InheritanceWidth = 7;
  plat::TColor InheritanceColor = 0xB4FFB4;
  std::int32_t OffspringOffsetX = 40;
  std::int32_t OffspringSpacing = 40;
  std::int32_t TypeBaseFontSize = 7;
  TPhysFloat AttrQ = 20.0L;
  TPhysFloat AttrKStatic = 1.3L;
  TPhysFloat AttrKFence = 200.0L;
  TPhysFloat AttrKHold = 10.0L;
  plat::TColor TypeColor = 0xE6E6E6;
  TPhysFloat TypeKFence = 200.0L;
  TPhysFloat TypeKHold = 10.0L;
  TPhysFloat TypeKStatic = 2.0L;
  plat::TColor AttrColor = 0xE6E6E6;
  std::int32_t AttrFontSize = 9;
  TPhysFloat AttrCompactSize = 12.0L;
  TPhysFloat TypeIconTextSize = 70.0L;
  TPhysFloat SocketWX = 10.0L;
  TPhysFloat SocketWY = 10.0L;
  plat::TColor SocketPenColor = 0x808080;
  TPhysFloat SocketSpringK = 0.2L;
  TPhysFloat OwnAttrSpringK = 3.0L;
  plat::TColor FuncChainColor = 0x11AA52;
  plat::TColor HotChainColor = 0x0000FF;
  std::int32_t HotChainWidth = 2;
  plat::TColor HotPenColor = 0x0000FF;
  plat::TColor OtherLinkColor = 0xEBEBEB;
  std::int32_t OtherLinkWidth = 7;
  plat::TColor RelatedHotPenColor = 0x1414C8;
  plat::TColor AttrPenColor = 0x808080;
  plat::TColor FontColor = 0x000000;
  plat::TColor SchemeRefColor = 0xFF0000;
  plat::TColor SocketBrush = 0xFFFFFF;
  plat::TColor MarkedSocketBrush = 0x00FF00;
  plat::TColor TypeIconTextFontColor = 0x000000;
  std::int32_t TypeFontSizeExpanded = 9;
  std::int32_t TypeFontSizeIconText = 8;
  plat::TColor TypeFontColorExpanded = static_cast<plat::TColor>(0xFF000011u);  // grey text
  plat::TColor AttrDebugNameColor = 0x808080;
  plat::TColor DebugTextColor = 0xFF0000;
  TOMDebugger* Debugger = nullptr;

  // Whether the element is the one under the mouse; whether the model debugger runs.
  std::function<bool(const TOMVCustom*)> OnIsHot;
  std::function<bool()> OnIsDebugging;
  bool ElementIsHot(const TOMVCustom* element) const { return OnIsHot && OnIsHot(element); }
  bool IsDebugging() const { return OnIsDebugging && OnIsDebugging(); }

  // The scheme's world, owned; replacing it frees the previous one (with its bodies and fields).
  TPhysWorld* World() const { return FWorld.get(); }
  void SetWorld(std::unique_ptr<TPhysWorld> world);
  // The scheme's one elastic field, in World: stiffness 10, rest length 50.
  TPhysElasticField* Springs() const { return FSprings; }

 private:
  std::unique_ptr<TPhysWorld> FWorld;
  TPhysElasticField* FSprings = nullptr;
};

// A link from an owning element to a target element; the target lists the binds that point at
// it, so that it can clear them when it goes.
class TViewBind {
 public:
  explicit TViewBind(TOMVCustom* target = nullptr);
  TViewBind(const TViewBind&) = delete;
  TViewBind& operator=(const TViewBind&) = delete;
  virtual ~TViewBind();

  TOMVCustom* Target() const { return FTarget; }
  // Leaves the old target's binds and joins the new one's.
  void SetTarget(TOMVCustom* target);
  // Clears the target and frees the element that was it.
  void FreeTarget();

 private:
  TOMVCustom* FTarget = nullptr;
};

// One end of a relation between two attribute elements: it owns the spring end on the body of
// the element that holds it.
class TViewBindRef : public TViewBind {
 public:
  using TViewBind::TViewBind;
  ~TViewBindRef() override;
  TPhysElasticFieldAgent* SpringAgent() const { return FSpringAgent; }
  // Replacing the spring end frees the previous one.
  void SetSpringAgent(TPhysElasticFieldAgent* agent);
  TViewBindRef* PartnerRef = nullptr;

 private:
  TPhysElasticFieldAgent* FSpringAgent = nullptr;
};

class TOMVCustom : public plat::TComponent {
 public:
  // Elements are always made without an owner component; the tree owns them.
  TOMVCustom();
  ~TOMVCustom() override;

  // The way the system makes a mirroring element: the constructor, then the address (so that
  // the kind's AddrChanged runs).
  template <class T>
  static T* CreateFor(std::unique_ptr<TDeclEntityAddr> addr, TMetaConstructor* constructor) {
    auto* element = new T;
    element->Constructor = constructor;
    element->SetAddr(std::move(addr));
    return element;
  }

  // The metadata constructor the element resolves its address against.
  TMetaConstructor* Constructor = nullptr;
  TDeclaration* GetDeclaration() const;
  // The address of the mirrored entity, owned; none for the scheme, comments and references.
  TDeclEntityAddr* Addr() const { return FAddr.get(); }
  // Frees the previous address, then tells the kind.
  void SetAddr(std::unique_ptr<TDeclEntityAddr> addr);
  virtual void AddrChanged() {}

  TPhysFloat Massa = 0;
  TPhysFloat WZ = 0;
  plat::TColor Color = 0;
  TPhysFloat WX = 0, WY = 0;
  TPhysFloat Z = 0;
  TPhysFloat X = 0, Y = 0;
  // 32 hexadecimal digits; comments and the selection refer to elements by it.
  std::string GUID;
  TPhysFloat Q = 40.0L;
  TPhysFloat K_Fence = 0, K_Hold = 0, K_Sliding = 0, K_Static = 0;
  // While set, the layout no longer moves the element (its children still move).
  bool Fixed = false;
  bool Visible = true;
  bool DrawOnlyReciprocityReleations = false;
  std::string DebugText;
  bool DebugDone = false;

  // The caption is the component's name (Name, SetName).

  // --- Tree ---
  TOMVCustom* Parent() const { return FParent; }
  // Leaves the old parent's children and is appended to the new parent's; the same parent
  // again does nothing.
  void SetParent(TOMVCustom* parent);
  int ChildCount() const { return static_cast<int>(FChildren.size()); }
  TOMVCustom* Child(int index) const;  // 1-based
  // Frees the last child while any is left.
  void DeleteChildren();
  // This element when its GUID is the text, else the first match in the children, depth first.
  TOMVCustom* FindByGUID(const std::string& guid);

  // The own parameter block (only the scheme root has one); replacing it frees the previous.
  TOMVParams* Params() const { return FParams.get(); }
  void SetParams(std::unique_ptr<TOMVParams> params);
  // The own block, else the nearest ancestor's; nil when none has one.
  TOMVParams* GetParams() const;

  // --- Geometry (absolute values add the relative ones of every ancestor) ---
  TPhysFloat AbsX() const { return FParent ? X + FParent->AbsX() : X; }
  TPhysFloat AbsY() const { return FParent ? Y + FParent->AbsY() : Y; }
  TPhysFloat AbsZ() const { return FParent ? Z + FParent->AbsZ() : Z; }
  TPhysFloat CenterX() const { return AbsX() + WX / 2; }
  TPhysFloat CenterY() const { return AbsY() + WY / 2; }
  TPhysFloat CenterZ() const { return AbsZ() + WZ / 2; }
  TPhysFloat RelCenterX() const { return X + WX / 2; }
  TPhysFloat RelCenterY() const { return Y + WY / 2; }
  plat::TRect AbsRect() const;
  void SetAbsolutePos(TPhysFloat ax, TPhysFloat ay, TPhysFloat az);
  void SetBounds(TPhysFloat x, TPhysFloat y, TPhysFloat wx, TPhysFloat wy);
  void SetSize(TPhysFloat wx, TPhysFloat wy);

  // --- Display ---
  // Visible, and every ancestor visible and showing this branch.
  bool IsVisible() const;
  // The deepest visible element whose box holds the point (edges included): children first,
  // in child order; nil when none.
  TOMVCustom* HitTest(std::int32_t px, std::int32_t py);
  bool EffectiveOnlyReciprocal() const;
  virtual bool ShowsChildren() const { return true; }
  virtual bool ShowsChild(const TOMVCustom* /*child*/) const { return true; }
  virtual bool CanResize() const { return true; }
  virtual bool CanDelete() const { return true; }
  virtual void DeleteFromModel() {}
  // Whether the element is under the mouse (the panel answers through the parameter block).
  virtual bool IsHot() const;
  virtual bool IsHotRelated() const { return false; }
  virtual void ClearDebugInfo(bool recursive);
  virtual TOMVCustom* GetScheme() { return FParent ? FParent->GetScheme() : nullptr; }
  virtual void GetDescription(std::string& text) const { text.clear(); }
  // The identity of the element's kind in the file of schemes.
  virtual std::string KindGUID() const = 0;

  // --- Named values of the current node of a record ---
  // Writes the common set: "X", "Y", "Z", "WX", "WY", "WZ", "GUID", "Color", "Massa", "Q",
  // "K_Fence", "K_Hold", "K_Sliding", "K_Static", "Name", "Fixed", "Visible",
  // "DrawOnlyReciprocityReleations" (floats as extended values).
  virtual void SaveParams(TObjMaker& maker) const;
  // Reads them by name in any order; a missing one loads as 0, empty or False ("Visible"
  // included); a value of another cell kind raises the cell reader's error.
  virtual void LoadParams(TObjMaker& maker);

  // --- Binds pointing at this element ---
  int BindCount() const { return static_cast<int>(FBinds.size()); }
  void AddBind(TViewBind* bind);
  void RemoveBind(TViewBind* bind);
  // Clears the target of every bind that points here.
  void ReleaseBinds();

  // --- Physics bridge ---
  TPhysObject* Body() const { return FBody.get(); }
  // Gives every element of the subtree without a body a new one in the scheme's world, fixed
  // while the element is under the mouse. Fails when the element has no parameter block.
  void EnsurePhysics();
  // BuildPhysics and a push of this element, then the same on every child.
  void RefreshPhysics();
  virtual void BuildPhysics() {}
  // Copies the element into its body (sizes below zero or not numbers become 20) and puts the
  // partner spring ends at its centre.
  virtual void PushToPhysics(bool recursive);
  // Copies the body back into the element unless it is fixed; children are pulled either way.
  virtual void PullFromPhysics(bool recursive);
  // The hosted field of that kind ("fence", "static", "hold", "offsprings"), made on first use
  // and put into the scheme's world; nil for a kind this element does not make.
  TPhysCustomField* EnsureField(const std::string& kind);
  TPhysCustomField* FieldByKind(const std::string& kind) const;
  // Spring ends that other elements made on this element's body.
  void AddPartnerAgent(TPhysElasticFieldAgent* agent);
  // Takes it out of the list and frees it.
  void RemovePartnerAgent(TPhysElasticFieldAgent* agent);
  int PartnerAgentCount() const { return static_cast<int>(FPartnerAgents.size()); }
  // X or Y not a number, or of a magnitude outside 1e-8 .. 100000, becomes 0 on the element
  // and on its body.
  void SanitizePosition();
  // Keeps a class box inside its parent, one unit from the edges (values that are not numbers
  // count as outside).
  void ClampToParent();

 protected:
  // A new field of that kind hosted by this element for its children; nil for other kinds.
  virtual TPhysCustomField* CreateField(const std::string& kind);

 private:
  void SetBodyX(TPhysFloat x);
  void SetBodyY(TPhysFloat y);

  std::unique_ptr<TDeclEntityAddr> FAddr;
  TOMVCustom* FParent = nullptr;
  std::vector<TOMVCustom*> FChildren;
  std::unique_ptr<TPhysObject> FBody;
  std::map<std::string, TPhysCustomField*> FFields;
  std::unique_ptr<TOMVParams> FParams;
  std::vector<TPhysElasticFieldAgent*> FPartnerAgents;
  std::vector<TViewBind*> FBinds;
};

}  // namespace kr
