// The 2D view's element base: the tree, geometry, visibility and hit tests, the bridge to the
// layout engine (bodies, hosted fields, push and pull, fixed elements, position clamping) and
// the destruction order (no dangling agent, bind or field).
#include "views/om2d/om_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "platform/engine_services.h"
#include "platform/list.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"
#include "views/views_module.h"

namespace kr {
namespace {

// Checks the 2D element base through a small element whose overrides let a test hide one child and
// record address changes. The fixture builds a fresh four-element tree for each test on top of the
// composed engine services. Layout tests first call EnsurePhysics on the root to give the elements
// bodies, then create fields and agents, and move data round by pushing element values to the
// bodies, stepping the world and pulling the results back. Parents own their children, so deleting
// the root frees the whole tree, and this has to happen while the services still exist.
class TTestElement : public TOMVCustom {
 public:
  // The coordinates are relative to the parent. The bounds are set before the element is attached,
  // so the parent receives it with its geometry in place; a null parent leaves it a root of its
  // own.
  TTestElement(TOMVCustom* parent, TPhysFloat x, TPhysFloat y, TPhysFloat wx, TPhysFloat wy) {
    SetBounds(x, y, wx, wy);
    SetParent(parent);
  }
  TTestElement() = default;
  std::string KindGUID() const override { return "test"; }
  // With Hidden left null every child is shown. Setting it hides one child without touching that
  // child's own Visible flag, which keeps the two causes of invisibility apart.
  bool ShowsChild(const TOMVCustom* child) const override { return child != Hidden; }
  void AddrChanged() override { SeenAddr = Addr(); }
  const TOMVCustom* Hidden = nullptr;
  // What Addr() returned at the last change notice, not owned. Comparing it with the current
  // Addr() shows that the notice came after the new address was stored.
  const TDeclEntityAddr* SeenAddr = nullptr;
};

// A scheme root 400 x 300 with a parameter block; A (10, 10, 100 x 100) holding A1 (20, 20,
// 30 x 30, so 30..60 absolute), and B (50, 50, 100 x 100) overlapping A.
class OMViewTest : public ::testing::Test {
 protected:
  // The services come first because the elements are built on them. The parameter block makes Root
  // a scheme; an element with no such block above it cannot get physics. The children are attached
  // in the order A, B, which the hit-test and search expectations rely on.
  void SetUp() override {
    Services.emplace(test::ComposeEngineUpTo(ViewsModule()));
    Root = new TTestElement(nullptr, 0, 0, 400, 300);
    Root->SetParams(std::make_unique<TOMVParams>());
    A = new TTestElement(Root, 10, 10, 100, 100);
    A1 = new TTestElement(A, 20, 20, 30, 30);
    B = new TTestElement(Root, 50, 50, 100, 100);
  }
  // The tree must go before the services it was built with. Deleting Root frees A, A1 and B too,
  // so a test must not delete those unless it removes them from the tree, as deleting an element
  // does.
  void TearDown() override {
    delete Root;
    Services.reset();
  }
  TPhysWorld& World() { return *Root->Params()->World(); }

  std::optional<plat::TScopedEngineServices> Services;
  TTestElement* Root = nullptr;
  TTestElement* A = nullptr;
  TTestElement* A1 = nullptr;
  TTestElement* B = nullptr;
};

TEST_F(OMViewTest, TreeAndGeometry) {
  EXPECT_EQ(Root->ChildCount(), 2);
  EXPECT_EQ(Root->Child(1), A);
  // Child indexes start at 1, so with two children 3 is already past the end and throws.
  EXPECT_THROW(Root->Child(3), plat::EListError);
  EXPECT_EQ(A1->AbsX(), 30);
  EXPECT_EQ(A1->CenterY(), 45);
  EXPECT_EQ(A1->GetParams(), Root->Params());
  EXPECT_EQ(A1->GUID.size(), 32u);
  EXPECT_NE(A1->GUID, A->GUID);

  A1->SetBounds(20.7L, -0.5L, 10.6L, 9.9L);
  // A1's absolute corner is (30.7, 9.5), truncated to (30, 9). Adding the size gives 40.6 and
  // 18.9, hence 40 and 18. Adding to the untruncated corner would give 41 and 19, so the order of
  // truncation matters.
  const plat::TRect r = A1->AbsRect();  // the truncated corner plus the size, truncated again
  EXPECT_EQ(r.Left, 30);
  EXPECT_EQ(r.Top, 9);
  EXPECT_EQ(r.Right, 40);
  EXPECT_EQ(r.Bottom, 18);

  // The position is converted to the parent's frame: A stands at (10, 10), so absolute (100, 200)
  // is stored as (90, 190).
  A1->SetAbsolutePos(100, 200, 5);
  EXPECT_EQ(A1->X, 90);
  EXPECT_EQ(A1->Y, 190);
  EXPECT_EQ(A1->AbsZ(), 5);

  A1->SetParent(B);  // moves between parents; the same parent again does nothing
  A1->SetParent(B);
  EXPECT_EQ(A->ChildCount(), 0);
  EXPECT_EQ(B->ChildCount(), 1);
}

struct THitCase {
  const char* Name;
  std::int32_t PX, PY;
  // Used as an index into the elements array of the test, so both must keep the same order.
  int Expect;  // 0 nil, 1 root, 2 A, 3 A1, 4 B
  bool HideA;
};

// Far edges count as inside: A spans 10 to 110, so (110, 110) still hits A although B lies there
// too. Where siblings overlap the earlier one wins, and a hidden element takes its whole subtree
// out of the search. With A hidden, (35, 35) falls through to the root because B starts only at
// 50.
TEST_F(OMViewTest, HitTestNestedAndOverlapping) {
  const THitCase cases[] = {
      {"child over its parent", 35, 35, 3, false},
      {"parent outside its child", 15, 15, 2, false},
      {"overlap: the earlier sibling", 80, 80, 2, false},
      {"the later sibling alone", 140, 140, 4, false},
      {"on the earlier sibling's corner", 110, 110, 2, false},
      {"on the child's far edge", 60, 60, 3, false},
      {"the root", 5, 5, 1, false},
      {"outside everything", 401, 5, 0, false},
      {"hidden sibling: the other", 80, 80, 4, true},
      {"hidden parent hides its child", 35, 35, 1, true},
  };
  const TOMVCustom* elements[] = {nullptr, Root, A, A1, B};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Set on every pass, so a case that hides A does not affect the next one.
    A->Visible = !c.HideA;
    EXPECT_EQ(Root->HitTest(c.PX, c.PY), elements[c.Expect]);
  }
}

TEST_F(OMViewTest, VisibilityFollowsTheAncestors) {
  EXPECT_TRUE(A1->IsVisible());
  A->Visible = false;
  EXPECT_FALSE(A1->IsVisible());  // whatever its own Visible
  A->Visible = true;
  A->Hidden = A1;  // the parent does not show this child
  EXPECT_FALSE(A1->IsVisible());
  EXPECT_TRUE(A->IsVisible());
  Root->Visible = false;
  EXPECT_FALSE(B->IsVisible());
  EXPECT_EQ(Root->HitTest(5, 5), nullptr);
}

TEST_F(OMViewTest, FindByGUIDDepthFirst) {
  EXPECT_EQ(Root->FindByGUID(A1->GUID), A1);
  EXPECT_EQ(Root->FindByGUID(B->GUID), B);
  EXPECT_EQ(A->FindByGUID(B->GUID), nullptr);
  EXPECT_EQ(Root->FindByGUID(""), nullptr);
  // Giving A1 and B equal GUIDs leaves the search order to decide: A's subtree is walked before B
  // is reached.
  A1->GUID.clear();
  B->GUID.clear();
  EXPECT_EQ(Root->FindByGUID(""), A1);  // the first in child order, depth first
}

TEST_F(OMViewTest, EnsurePhysicsNeedsASchemeAndPushesSizes) {
  // It has neither a parent nor a parameter block, so there is no scheme whose world could take
  // its body.
  TTestElement loose(nullptr, 0, 0, 10, 10);
  EXPECT_THROW(loose.EnsurePhysics(), plat::Exception);

  // Sizes the engine cannot use, one negative and one not a number. Both are replaced by 20 in the
  // element as well as in the body, so the two stay in agreement.
  A1->WX = -3;
  A1->WY = NAN;
  Root->EnsurePhysics();
  Root->RefreshPhysics();
  EXPECT_EQ(World().ObjectCount(), 4);
  const TPhysObject* body = A1->Body();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(A1->WX, 20);
  EXPECT_EQ(A1->WY, 20);
  EXPECT_EQ(body->SizeX, 20);
  EXPECT_EQ(body->X, 20);  // relative: a body lives in its parent's frame
  EXPECT_EQ(B->Body()->SizeY, 100);

  // The body stays while its element is under the mouse.
  Root->Params()->OnIsHot = [&](const TOMVCustom* e) { return e == A1; };
  EXPECT_TRUE(A1->Body()->IsFixed());
  EXPECT_FALSE(B->Body()->IsFixed());
}

struct TFieldCase {
  const char* Kind;
  bool Made;
};

// A field is made on the first request and returned again afterwards, so repeated calls add
// nothing to the world. An unsupported kind gives null and leaves no field behind. The strengths
// are set on the element before the fields are requested, and the fields carry them as K.
TEST_F(OMViewTest, HostedFieldsByKind) {
  A->K_Fence = 200;
  A->K_Static = 1.3L;
  A->K_Hold = 10;
  Root->EnsurePhysics();
  const TFieldCase cases[] = {
      {"fence", true}, {"static", true}, {"hold", true}, {"offsprings", true}, {"rels", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Kind);
    TPhysCustomField* field = A->EnsureField(c.Kind);
    EXPECT_EQ(field != nullptr, c.Made);
    EXPECT_EQ(A->EnsureField(c.Kind), field);
    EXPECT_EQ(A->FieldByKind(c.Kind), field);
    if (field) EXPECT_EQ(field->World(), &World());
  }
  auto* fence = dynamic_cast<TPhysFenceField*>(A->FieldByKind("fence"));
  ASSERT_NE(fence, nullptr);
  EXPECT_EQ(fence->Host(), A->Body());
  EXPECT_EQ(fence->K, 200);
  EXPECT_FALSE(fence->Reciprocal());
  EXPECT_EQ(dynamic_cast<TPhysStaticField*>(A->FieldByKind("static"))->K, 1.3L);
  auto* hold = dynamic_cast<TPhysHoldField*>(A->FieldByKind("hold"));
  EXPECT_TRUE(hold->Reciprocal());
  EXPECT_EQ(hold->K, 10);
  auto* rows = dynamic_cast<TPhysOffspringsField*>(A->FieldByKind("offsprings"));
  EXPECT_EQ(rows->K, 10);
  EXPECT_EQ(rows->OffsetX, 40);
  EXPECT_EQ(rows->Spacing, 40);
  EXPECT_TRUE(rows->Reciprocal());
  // The scheme's springs and the four fields.
  EXPECT_EQ(World().FieldCount(), 5);
  EXPECT_EQ(Root->Params()->Springs()->Stiffness, 10);
  EXPECT_EQ(Root->Params()->Springs()->Length, 50);
}

// A fixed element keeps its place while the layout runs; its children, repelling each other
// in its static field, still move.
TEST_F(OMViewTest, FixedElementWithMovingChildren) {
  // Two separate static fields are used: Root's acts between A and B, A's acts between A1 and A2.
  // Each agent must be created in the field of its element's parent.
  Root->K_Static = 1000;
  A->K_Static = 1000;
  auto* A2 = new TTestElement(A, 25, 25, 10, 10);
  A->Fixed = true;
  Root->EnsurePhysics();
  Root->RefreshPhysics();
  for (TOMVCustom* e : {static_cast<TOMVCustom*>(A), static_cast<TOMVCustom*>(B)})
    Root->EnsureField("static")->CreateAgent(e->Body());
  for (TOMVCustom* e : {static_cast<TOMVCustom*>(A1), static_cast<TOMVCustom*>(A2)})
    A->EnsureField("static")->CreateAgent(e->Body());
  // Fields and agents are numbered from 1. The dynamic cast picks out the static fields, which is
  // what makes the static cast of their agents valid. Equal charges make the bodies repel, and
  // half the size as offset puts each charge at the centre of its box.
  for (int i = 1; i <= World().FieldCount(); ++i)
    if (auto* f = dynamic_cast<TPhysStaticField*>(World().Fields(i)))
      for (int j = 1; j <= f->AgentCount(); ++j) {
        auto* agent = static_cast<TPhysStaticFieldAgent*>(f->Agents(j));
        agent->Charge = 1;
        agent->OffsetX = agent->Obj()->SizeX / 2;
        agent->OffsetY = agent->Obj()->SizeY / 2;
      }
  // A1's centre is at 35 and A2's at 30 within A, so repulsion drives A1 right and A2 left. In the
  // root's frame A's centre is at 60 and B's at 100, so B goes right.
  const TPhysFloat a1x = A1->X, a2x = A2->X, bx = B->X;
  // The order matters: the push hands the current element positions to the bodies, the step moves
  // the bodies, and the pull brings the result back. With true, the descendants are included,
  // without which A1 and A2 would not move.
  for (int i = 0; i < 10; ++i) {
    Root->PushToPhysics(true);
    World().Step();
    Root->PullFromPhysics(true);
  }
  EXPECT_EQ(A->X, 10);
  EXPECT_EQ(A->Y, 10);
  EXPECT_NE(A->Body()->VX, 0);  // its body felt the force
  EXPECT_GT(B->X, bx);
  EXPECT_GT(A1->X, a1x);  // A1's centre lies right of and below A2's
  EXPECT_LT(A2->X, a2x);
}

struct TClampCase {
  const char* Name;
  TPhysFloat X, Y;
  TPhysFloat ExpectX, ExpectY;  // a 20 x 20 box in a 100 x 100 parent
};

// Unusable values become 0 first, and 0 is not past the edge, so it stays. A box that does cross
// an edge is put one unit inside it: -5 becomes 1, and 90 becomes 100 - 20 - 1 = 79. At 80 the box
// ends exactly at 100 and is left alone.
TEST_F(OMViewTest, SanitizeAndClampToParent) {
  const TClampCase cases[] = {
      {"inside", 40, 40, 40, 40},
      {"not numbers", NAN, NAN, 0, 0},
      {"infinite", INFINITY, -INFINITY, 0, 0},
      {"too large", 200000, 50, 0, 50},
      {"tiny", 1e-9L, 50, 0, 50},
      {"left and above", -5, -0.5L, 1, 1},
      {"right and below", 90, 81, 79, 79},
      {"exactly at the right", 80, 80, 80, 80},
  };
  Root->EnsurePhysics();
  A1->SetSize(20, 20);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    A1->X = c.X;
    A1->Y = c.Y;
    A1->ClampToParent();
    EXPECT_EQ(A1->X, c.ExpectX);
    EXPECT_EQ(A1->Y, c.ExpectY);
    // The test writes X straight into the element, so the body is compared only where clamping
    // changed the value. NAN differs from everything, so those cases are compared too.
    if (c.ExpectX != c.X) EXPECT_EQ(A1->Body()->X, c.ExpectX);
    if (c.ExpectY != c.Y) EXPECT_EQ(A1->Body()->Y, c.ExpectY);
  }
}

TEST_F(OMViewTest, DestructionLeavesNothingDangling) {
  Root->EnsurePhysics();
  Root->RefreshPhysics();
  // A1's agent in A's fence, B's spring end on A1's body, a bind held elsewhere pointing at A.
  A->EnsureField("fence")->CreateAgent(A1->Body());
  TPhysElasticField* springs = Root->Params()->Springs();
  auto* end = static_cast<TPhysElasticFieldAgent*>(springs->CreateAgent(A1->Body()));
  A1->AddPartnerAgent(end);
  auto* far = static_cast<TPhysElasticFieldAgent*>(springs->CreateAgent(B->Body()));
  // Joins the two ends into one spring. Deleting A later destroys only the end on A1's body, and
  // the surviving end has to lose its partner pointer.
  far->Link(end);
  TViewBind toA(A);
  TViewBind toA1(A1);
  EXPECT_EQ(A->BindCount(), 1);

  A->PushToPhysics(true);
  EXPECT_EQ(end->Obj(), A1->Body());
  // The spring end is placed in absolute coordinates, 10 + 20 + 15 = 45, while A1's body keeps its
  // position relative to A.
  EXPECT_EQ(end->PosX, A1->CenterX());

  // Takes A1, both bodies, A's fence with its agent and the spring end on A1 along. From here A,
  // A1 and end must not be used; the binds are the way to see that their targets are gone.
  delete A;
  EXPECT_EQ(toA.Target(), nullptr);
  EXPECT_EQ(toA1.Target(), nullptr);
  EXPECT_EQ(Root->ChildCount(), 1);
  EXPECT_EQ(World().ObjectCount(), 2);  // root and B
  EXPECT_EQ(World().FieldCount(), 1);   // only the scheme's springs
  EXPECT_EQ(springs->AgentCount(), 1);
  EXPECT_EQ(far->Partner, nullptr);
  // Runs the engine over what remains, including a spring end with no partner.
  World().Step();

  // A bind may free its target; the element leaves its parent.
  auto* c = new TTestElement(B, 0, 0, 5, 5);
  TViewBind toC(c);
  toC.FreeTarget();
  EXPECT_EQ(toC.Target(), nullptr);
  EXPECT_EQ(B->ChildCount(), 0);

  // A spring end removed from its partner list is freed and leaves its field.
  auto* own = static_cast<TPhysElasticFieldAgent*>(springs->CreateAgent(B->Body()));
  B->AddPartnerAgent(own);
  B->RemovePartnerAgent(own);
  EXPECT_EQ(B->PartnerAgentCount(), 0);
  EXPECT_EQ(springs->AgentCount(), 1);
}

// Setting a second spring end frees the first, so one agent remains in the field and on A's body.
// Leaving the inner scope destroys the reference, which frees the remaining end and unregisters
// the bind from B.
TEST_F(OMViewTest, BindRefOwnsItsSpringEnd) {
  Root->EnsurePhysics();
  TPhysElasticField* springs = Root->Params()->Springs();
  {
    TViewBindRef ref(B);
    ref.SetSpringAgent(static_cast<TPhysElasticFieldAgent*>(springs->CreateAgent(A->Body())));
    ref.SetSpringAgent(static_cast<TPhysElasticFieldAgent*>(springs->CreateAgent(A->Body())));
    EXPECT_EQ(springs->AgentCount(), 1);
    EXPECT_EQ(A->Body()->AgentCount(), 1);
  }
  EXPECT_EQ(springs->AgentCount(), 0);
  EXPECT_EQ(B->BindCount(), 0);
}

// The reciprocal flag set on A applies to its descendants but not to its sibling B. Clearing with
// false touches just the element itself; with true it also resets the text and the done flag below
// it.
TEST_F(OMViewTest, DebugInfoAndReciprocalFlagFollowTheTree) {
  A->DrawOnlyReciprocityReleations = true;
  EXPECT_TRUE(A1->EffectiveOnlyReciprocal());
  EXPECT_FALSE(B->EffectiveOnlyReciprocal());
  A->DebugText = "1";
  A1->DebugText = "2";
  A1->DebugDone = true;
  A->ClearDebugInfo(false);
  EXPECT_EQ(A1->DebugText, "2");
  A->ClearDebugInfo(true);
  EXPECT_EQ(A1->DebugText, "");
  EXPECT_FALSE(A1->DebugDone);
}

TEST_F(OMViewTest, CreatedForAnAddressTellsTheKind) {
  // No parent is given, so the unique_ptr may own the element; under a parent it would be freed
  // twice.
  std::unique_ptr<TTestElement> element(
      TOMVCustom::CreateFor<TTestElement>(std::make_unique<TTypeAddr>(), nullptr));
  ASSERT_NE(element->Addr(), nullptr);
  EXPECT_EQ(element->SeenAddr, element->Addr());
  EXPECT_TRUE(element->Visible);
  EXPECT_EQ(element->Q, 40);
  EXPECT_EQ(element->GetDeclaration(), nullptr);
  // Removing the address also has to send the change notice, otherwise SeenAddr would keep
  // pointing at the old one.
  element->SetAddr(nullptr);
  EXPECT_EQ(element->SeenAddr, nullptr);
}

TEST_F(OMViewTest, NamedValuesSavedAndLoaded) {
  A1->SetBounds(1.25L, -2.5L, 33.1L, 44.2L);
  A1->Z = 0.1L;  // not exact in a double: the extended value survives
  A1->WZ = 7;
  A1->Color = 0xBEF5BE;
  A1->Massa = 3;
  A1->Q = 20;
  A1->K_Fence = 200;
  A1->K_Hold = 10;
  A1->K_Sliding = 0.5L;
  A1->K_Static = 1.3L;
  A1->SetName("Сотрудник");
  A1->Fixed = true;
  A1->DrawOnlyReciprocityReleations = true;
  TObjMaker maker(TObjMaker::CreateNew);
  A1->SaveParams(maker);

  // The starting values of 9 differ from those saved, so a value that failed to load would show.
  // The GUID is loaded as well, which leaves two elements with the same identifier.
  TTestElement copy(nullptr, 9, 9, 9, 9);
  copy.LoadParams(maker);
  EXPECT_EQ(copy.X, 1.25L);
  EXPECT_EQ(copy.Y, -2.5L);
  EXPECT_EQ(copy.Z, 0.1L);
  EXPECT_EQ(copy.WX, 33.1L);
  EXPECT_EQ(copy.WY, 44.2L);
  EXPECT_EQ(copy.WZ, 7);
  EXPECT_EQ(copy.GUID, A1->GUID);
  EXPECT_EQ(copy.Color, 0xBEF5BE);
  EXPECT_EQ(copy.Massa, 3);
  EXPECT_EQ(copy.Q, 20);
  EXPECT_EQ(copy.K_Fence, 200);
  EXPECT_EQ(copy.K_Hold, 10);
  EXPECT_EQ(copy.K_Sliding, 0.5L);
  EXPECT_EQ(copy.K_Static, 1.3L);
  EXPECT_TEXT_EQ(copy.Name(), "Сотрудник");
  EXPECT_TRUE(copy.Fixed);
  EXPECT_TRUE(copy.Visible);
  EXPECT_TRUE(copy.DrawOnlyReciprocityReleations);

  // A record with only a few values: the rest load as their defaults, "Visible" as False.
  TObjMaker sparse(TObjMaker::CreateNew);
  // Y is added before X, so loading has to look values up by name and not by position. Absent
  // values overwrite what the first load left in the copy.
  sparse.AddNamedValue("Y", FloatToCell(0xFF, 5));
  sparse.AddNamedValue("X", FloatToCell(0xFF, 4));
  copy.LoadParams(sparse);
  EXPECT_EQ(copy.X, 4);
  EXPECT_EQ(copy.Y, 5);
  EXPECT_EQ(copy.WX, 0);
  EXPECT_EQ(copy.Q, 0);
  EXPECT_EQ(copy.GUID, "");
  EXPECT_EQ(copy.Name(), "");
  EXPECT_FALSE(copy.Fixed);
  EXPECT_FALSE(copy.Visible);

  TObjMaker wrong(TObjMaker::CreateNew);
  // A value that is present but of the wrong cell type raises an error, unlike an absent one,
  // which falls back to its default.
  wrong.AddNamedValue("Name", IntegerToCell(5));
  EXPECT_THROW_MSG(copy.LoadParams(wrong), plat::Exception, "Ячейка не является строкой");
}

}  // namespace
}  // namespace kr
