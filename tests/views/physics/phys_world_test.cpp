// The layout engine: the forces of each field kind on its edge cases, the world step, the
// second computation of a force that is not a number, and the ownership of agents from both
// sides.
#include "views/physics/phys_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/list.h"
#include "support/text_print.h"

namespace kr {
namespace {

constexpr TPhysFloat kEps = 1e-12L;

// A body of the world at (x, y) with the given size; the world owns it.
TPhysObject* Body(TPhysWorld& world, TPhysFloat x, TPhysFloat y, TPhysFloat sx = 0,
                  TPhysFloat sy = 0) {
  auto* body = new TPhysObject;
  body->X = x;
  body->Y = y;
  body->SizeX = sx;
  body->SizeY = sy;
  body->SetWorld(&world);
  return body;
}

// An agent anchored at the body's centre, as the view model makes them.
template <class TAgent>
TAgent* Agent(TPhysCustomField& field, TPhysObject* body) {
  auto* agent = dynamic_cast<TAgent*>(field.CreateAgent(body));
  EXPECT_NE(agent, nullptr);
  agent->OffsetX = body->SizeX / 2;
  agent->OffsetY = body->SizeY / 2;
  return agent;
}

template <class TField>
TField* Field(TPhysWorld& world) {
  auto* field = new TField;
  field->SetWorld(&world);
  return field;
}

TEST(PhysWorld, WithoutFieldsNothingMoves) {
  TPhysWorld empty;
  empty.Step();  // no bodies, no fields
  EXPECT_EQ(empty.ObjectCount(), 0);

  TPhysWorld world;
  EXPECT_EQ(world.TimeStep(), 0.01L);
  TPhysObject* a = Body(world, 3, 4, 10, 10);
  a->VX = 7;  // left over from before: reset by the step
  for (int i = 0; i < 5; ++i) world.Step();
  EXPECT_EQ(a->X, 3);
  EXPECT_EQ(a->Y, 4);
  EXPECT_EQ(a->VX, 0);
  EXPECT_EQ(world.Objects(1), a);
  EXPECT_THROW(world.Objects(0), plat::EListError);
  EXPECT_THROW(world.Objects(2), plat::EListError);
}

// Two unit charges 10 apart with K = 1: 0.01 each, away from the other; the fixed body keeps
// its place while its velocity still shows the force.
TEST(PhysWorld, FixedBodyKeepsPlaceAndShowsForce) {
  TPhysWorld world;
  TPhysObject* a = Body(world, 0, 0);
  TPhysObject* b = Body(world, 10, 0);
  bool fixed = true;
  a->OnFixed = [&] { return fixed; };
  auto* field = Field<TPhysStaticField>(world);
  field->K = 1;
  Agent<TPhysStaticFieldAgent>(*field, a)->Charge = 1;
  Agent<TPhysStaticFieldAgent>(*field, b)->Charge = 1;

  world.Step();
  EXPECT_EQ(a->X, 0);
  EXPECT_NEAR(a->VX, -0.01L, kEps);
  EXPECT_NEAR(b->VX, 0.01L, kEps);
  EXPECT_NEAR(b->X, 10 + 0.01L * 0.01L, kEps);
  EXPECT_EQ(b->Y, 0);

  fixed = false;
  const TPhysFloat before = a->X;
  world.Step();
  EXPECT_LT(a->X, before);
}

struct TChargeCase {
  const char* Name;
  TPhysFloat BX, BY;
  bool SameBody;
  bool OtherDisabled;
  TPhysFloat ExpectFX, ExpectFY;
};

TEST(PhysStaticField, ForcesOfCharges) {
  const TChargeCase cases[] = {
      {"10 apart on X", 10, 0, false, false, -0.01L, 0},
      {"10 apart on Y", 0, 10, false, false, 0, -0.01L},
      {"3-4-5 triangle", 3, 4, false, false, -0.6L / 25, -0.8L / 25},
      {"coincident", 0, 0, false, false, 0, 0},
      {"same body", 10, 0, true, false, 0, 0},
      {"other disabled", 10, 0, false, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPhysWorld world;
    TPhysObject* a = Body(world, 0, 0);
    TPhysObject* b = c.SameBody ? a : Body(world, c.BX, c.BY);
    auto* field = Field<TPhysStaticField>(world);
    field->K = 1;
    auto* own = Agent<TPhysStaticFieldAgent>(*field, a);
    auto* other = Agent<TPhysStaticFieldAgent>(*field, b);
    own->Charge = other->Charge = 1;
    if (c.SameBody) other->OffsetX = c.BX;
    other->Disabled = c.OtherDisabled;
    TPhysFloat fx = 0, fy = 0, fz = 0;
    own->CalcForce(fx, fy, fz);
    EXPECT_NEAR(fx, c.ExpectFX, kEps);
    EXPECT_NEAR(fy, c.ExpectFY, kEps);
    EXPECT_EQ(fz, 0);
    world.Step();
    EXPECT_FALSE(std::isnan(a->X) || std::isnan(a->Y) || std::isnan(b->X) || std::isnan(b->Y));
  }
}

TEST(PhysStaticField, AgentOfAnotherClassFailsClearly) {
  TPhysWorld world;
  auto* statics = Field<TPhysStaticField>(world);
  auto* fence = Field<TPhysFenceField>(world);
  TPhysObject* a = Body(world, 0, 0);
  TPhysObject* b = Body(world, 10, 0);
  Agent<TPhysStaticFieldAgent>(*statics, a)->Charge = 1;
  fence->CreateAgent(b)->SetField(statics);
  EXPECT_EQ(statics->AgentCount(), 2);
  EXPECT_EQ(fence->AgentCount(), 0);
  EXPECT_THROW_MSG(world.Step(), plat::Exception, "Invalid class typecast");
}

struct TSpringCase {
  const char* Name;
  TPhysFloat Apart;        // the partner's point along X
  TPhysFloat OwnLength;    // 0: the field's 50
  TPhysFloat OwnK;         // 0: the field's stiffness 2
  TPhysFloat ExpectFX;
};

TEST(PhysElasticField, SpringOnlyPulls) {
  const TSpringCase cases[] = {
      {"compressed", 40, 0, 0, 0},
      {"at rest", 50, 0, 0, 0},
      {"stretched, field stiffness", 60, 0, 0, 10 * 2},
      {"stretched, own K", 60, 0, 3, 10 * 3},
      {"partner on the other side", -60, 0, 0, -10 * 2},
      {"own length", 60, 55, 0, 5 * 2},
      {"coincident points", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPhysWorld world;
    auto* field = Field<TPhysElasticField>(world);
    field->Stiffness = 2;
    field->Length = 50;
    auto* own = Agent<TPhysElasticFieldAgent>(*field, Body(world, 0, 0));
    auto* other = Agent<TPhysElasticFieldAgent>(*field, Body(world, c.Apart, 0));
    own->Link(other);
    EXPECT_EQ(other->Partner, own);
    own->K = c.OwnK;
    own->SetLength(c.OwnLength);
    other->PosX = c.Apart;
    TPhysFloat fx = 0, fy = 0, fz = 0;
    own->CalcForce(fx, fy, fz);
    EXPECT_NEAR(fx, c.ExpectFX, kEps);
    EXPECT_EQ(fy, 0);
  }
}

struct TFenceCase {
  const char* Name;
  TPhysFloat Anchor;
  TPhysFloat HostSize;
  TPhysFloat Expect;  // with field K 2 and agent K 3
};

TEST(PhysFenceField, SoftWalls) {
  const TFenceCase cases[] = {
      {"middle", 50, 100, 0},
      {"near the lower wall", 10, 100, 6.0L / 10 - 6.0L / 90},
      {"near the upper wall", 90, 100, 6.0L / 90 - 6.0L / 10},
      {"on the lower wall", 0, 100, 6.0L / 0.1L - 6.0L / 99.9L},
      {"on the upper wall", 100, 100, 6.0L / 99.9L - 6.0L / 0.1L},
      {"host of no size", 10, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPhysWorld world;
    TPhysObject* host = Body(world, 0, 0, c.HostSize, c.HostSize);
    auto* field = Field<TPhysFenceField>(world);
    field->SetHost(host);
    field->K = 2;
    auto* agent = Agent<TPhysFenceFieldAgent>(*field, Body(world, c.Anchor, c.Anchor));
    agent->K = 3;
    TPhysFloat fx = 0, fy = 0, fz = 0;
    agent->CalcForce(fx, fy, fz);
    EXPECT_NEAR(fx, c.Expect, 1e-9L);
    EXPECT_NEAR(fy, c.Expect, 1e-9L);
    EXPECT_EQ(fz, 0);
    if (c.Anchor < 50 && c.HostSize > 0) EXPECT_GT(fx, 0);
    if (c.Anchor > 50) EXPECT_LT(fx, 0);
  }
}

struct THoldCase {
  const char* Name;
  TPhysFloat X, Y;  // a 10 x 10 body; the host is 100 x 100
  TPhysFloat ExpectFX, ExpectFY;
};

TEST(PhysHoldField, BringsBackBodiesWhollyOutside) {
  const THoldCase cases[] = {
      {"inside", 40, 40, 0, 0},
      {"overlapping the left edge by a little", -9.5L, 45, 0, 0},
      {"overlapping the bottom edge by a little", 45, 99.5L, 0, 0},
      // Right by 20, centred vertically: a pull of 20 x K (K = 2) straight to the left.
      {"right, 20 out", 120, 45, -40, 0},
      {"above, 5 out", 45, -15, 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TPhysWorld world;
    TPhysObject* host = Body(world, 500, 500, 100, 100);
    auto* field = Field<TPhysHoldField>(world);
    field->SetHost(host);
    field->SetReciprocal(true);
    field->K = 2;
    TPhysObject* body = Body(world, c.X, c.Y, 10, 10);
    auto* agent = Agent<TPhysHoldFieldAgent>(*field, body);
    agent->K = 100;  // not used by the hold
    world.Step();
    EXPECT_NEAR(body->VX, c.ExpectFX, 1e-9L);
    EXPECT_NEAR(body->VY, c.ExpectFY, 1e-9L);
    // The reciprocal reaction on the host.
    EXPECT_NEAR(host->VX, -c.ExpectFX, 1e-9L);
    EXPECT_NEAR(host->VY, -c.ExpectFY, 1e-9L);
  }
}

// A 200 x 100 host, spacing 10, column offset 0; three 40 x 30 offspring.
class PhysOffspringsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Host = Body(World, 0, 0, 200, 100);
    Offsprings = Field<TPhysOffspringsField>(World);
    Offsprings->SetHost(Host);
    Offsprings->SetReciprocal(true);
    Offsprings->Spacing = 10;
    for (auto*& agent : Agents) {
      agent = Agent<TPhysOffspringsFieldAgent>(*Offsprings, Body(World, 0, 0, 40, 30));
      agent->K = -2;  // stacked mode takes the factor's magnitude
    }
  }
  TPhysFloat ForceX(TPhysOffspringsFieldAgent* agent) {
    TPhysFloat fx = 0, fy = 0, fz = 0;
    agent->CalcForce(fx, fy, fz);
    return fx;
  }
  TPhysFloat ForceY(TPhysOffspringsFieldAgent* agent) {
    TPhysFloat fx = 0, fy = 0, fz = 0;
    agent->CalcForce(fx, fy, fz);
    return fy;
  }
  TPhysWorld World;
  TPhysObject* Host = nullptr;
  TPhysOffspringsField* Offsprings = nullptr;
  TPhysOffspringsFieldAgent* Agents[3] = {};
};

TEST_F(PhysOffspringsTest, StackedRowsFollowListOrder) {
  Agents[1]->Disabled = true;  // a disabled predecessor still takes its row
  // Targets: 100 + 2*10 = 120; 100 + 3*10 + 30 = 160; 100 + 4*10 + 60 = 200; column at 100.
  const TPhysFloat rows[] = {120, 160, 200};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Agents[i]->PosX = 90;
    Agents[i]->PosY = 0;
    EXPECT_NEAR(ForceX(Agents[i]), 10 * 2, kEps);
    EXPECT_NEAR(ForceY(Agents[i]), rows[i] * 2, kEps);
    Agents[i]->PosX = 100;
    Agents[i]->PosY = rows[i];
    EXPECT_EQ(ForceX(Agents[i]), 0);
    EXPECT_EQ(ForceY(Agents[i]), 0);
  }
  // The disabled one gets nothing in a step; the host gets the opposite of the others.
  Agents[0]->PosY = Agents[2]->PosY = 0;
  Agents[0]->PosX = Agents[2]->PosX = 100;
  World.Step();
  EXPECT_EQ(Agents[1]->Obj()->VY, 0);
  EXPECT_NEAR(Host->VY, -(120 + 200) * 2, kEps);
}

struct TBandCase {
  const char* Name;
  TPhysFloat PosX, PosY;
  TPhysFloat ExpectFX, ExpectFY;
};

TEST_F(PhysOffspringsTest, BandKeepsBoxesInsideItsColumnAndRows) {
  Offsprings->Loose = true;
  Offsprings->OffsetX = 20;
  // K 2; cx = 100 + 20 = 120; lx = 100 - 20 - 40 = 40; ty = 100 + 10 = 110; ly = -30 - 10 = -40.
  const TBandCase cases[] = {
      {"inside", 80, 50, 0, 0},
      {"on the column's edges", 120, 110, 0, 0},
      {"right of the column", 130, 50, -20, 0},
      {"left of the column", 30, 50, 20, 0},
      {"below the rows", 80, 135, 0, -10},
      {"above the rows", 80, -65, 0, 10},
  };
  Agents[0]->K = 2;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Agents[0]->PosX = c.PosX;
    Agents[0]->PosY = c.PosY;
    EXPECT_NEAR(ForceX(Agents[0]), c.ExpectFX, kEps);
    EXPECT_NEAR(ForceY(Agents[0]), c.ExpectFY, kEps);
  }
}

// A field whose agents answer NaN on the first computation and, when told, on the second too.
class TFlakyField : public TPhysCustomField {
 public:
  bool NaNTwice = false;

 protected:
  TPhysCustomFieldAgent* NewAgent() override;
};

class TFlakyAgent : public TPhysCustomFieldAgent {
 public:
  int Calls = 0;
  void CalcForce(TPhysFloat& fx, TPhysFloat& fy, TPhysFloat&) override {
    ++Calls;
    const bool nan = Calls == 1 || static_cast<TFlakyField*>(Field())->NaNTwice;
    fx = nan ? std::nanl("") : 5;
    fy = 1;
  }
};

TPhysCustomFieldAgent* TFlakyField::NewAgent() { return new TFlakyAgent; }

TEST(PhysWorld, ForceNotANumberIsComputedAgainThenLeftOut) {
  for (bool twice : {false, true}) {
    SCOPED_TRACE(twice);
    TPhysWorld world;
    world.SetTimeStep(1);
    TPhysObject* body = Body(world, 0, 0);
    auto* field = Field<TFlakyField>(world);
    field->NaNTwice = twice;
    auto* agent = static_cast<TFlakyAgent*>(field->CreateAgent(body));
    world.Step();
    EXPECT_EQ(agent->Calls, 2);
    EXPECT_EQ(body->X, twice ? 0 : 5);
    EXPECT_EQ(body->Y, twice ? 0 : 1);
  }
  // An infinite fence strength makes inf - inf in the middle: the body stays where it was.
  TPhysWorld world;
  TPhysObject* host = Body(world, 0, 0, 100, 100);
  auto* fence = Field<TPhysFenceField>(world);
  fence->SetHost(host);
  fence->K = INFINITY;
  TPhysObject* body = Body(world, 45, 45, 10, 10);
  Agent<TPhysFenceFieldAgent>(*fence, body);
  world.Step();
  EXPECT_EQ(body->X, 45);
  EXPECT_EQ(body->Y, 45);
}

// Three charged offspring rows under a fixed host, scattered at the start (two of them at the
// same place), settle in their rows: the last steps move nothing visible, the host stays, and
// every coordinate is a number.
TEST(PhysWorld, OffspringRowsSettle) {
  TPhysWorld world;
  world.SetTimeStep(0.1L);
  TPhysObject* host = Body(world, 0, 0, 200, 100);
  host->OnFixed = [] { return true; };
  auto* rows = Field<TPhysOffspringsField>(world);
  rows->SetHost(host);
  rows->SetReciprocal(true);
  rows->Spacing = 10;
  auto* statics = Field<TPhysStaticField>(world);
  statics->K = 100;
  const TPhysFloat starts[][2] = {{300, -50}, {-80, 20}, {-80, 20}};
  TPhysObject* boxes[3];
  TPhysOffspringsFieldAgent* agents[3];
  for (int i = 0; i < 3; ++i) {
    boxes[i] = Body(world, starts[i][0], starts[i][1], 40, 30);
    agents[i] = Agent<TPhysOffspringsFieldAgent>(*rows, boxes[i]);
    Agent<TPhysStaticFieldAgent>(*statics, boxes[i])->Charge = 10;
  }
  TPhysFloat lastMove = 0;
  for (int step = 0; step < 2000; ++step) {
    for (auto* agent : agents) {
      agent->PosX = agent->Obj()->CenterX() - host->X;
      agent->PosY = agent->Obj()->CenterY() - host->Y;
    }
    lastMove = 0;
    TPhysFloat before[3][2];
    for (int i = 0; i < 3; ++i) before[i][0] = boxes[i]->X, before[i][1] = boxes[i]->Y;
    world.Step();
    for (int i = 0; i < 3; ++i)
      lastMove = std::max(lastMove, std::hypot(boxes[i]->X - before[i][0],
                                               boxes[i]->Y - before[i][1]));
  }
  EXPECT_LT(lastMove, 1e-9L);
  EXPECT_EQ(host->X, 0);
  EXPECT_EQ(host->Y, 0);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(std::isfinite(boxes[i]->X) && std::isfinite(boxes[i]->Y));
    EXPECT_NEAR(boxes[i]->CenterX(), 100, 1e-6L);  // in the column
    // Near its slot (120, 160, 200): the charges push the rows apart by a few units.
    EXPECT_NEAR(boxes[i]->CenterY(), 120 + 40 * i, 10);
  }
  EXPECT_LT(boxes[0]->Y, boxes[1]->Y);
  EXPECT_LT(boxes[1]->Y, boxes[2]->Y);
}

TEST(PhysOwnership, FreedAgentLeavesBodyAndField) {
  // The body first, then the field; the field first, then the body; an agent alone.
  for (int order = 0; order < 3; ++order) {
    SCOPED_TRACE(order);
    TPhysWorld world;
    TPhysObject* a = Body(world, 0, 0);
    TPhysObject* b = Body(world, 10, 0);
    auto* field = Field<TPhysElasticField>(world);
    auto* ea = Agent<TPhysElasticFieldAgent>(*field, a);
    auto* eb = Agent<TPhysElasticFieldAgent>(*field, b);
    ea->Link(eb);
    EXPECT_EQ(a->AgentCount(), 1);
    EXPECT_EQ(field->IndexOfAgent(eb), 2);
    if (order == 0) {
      delete a;
      EXPECT_EQ(world.ObjectCount(), 1);
      EXPECT_EQ(field->AgentCount(), 1);
      EXPECT_EQ(field->Agents(1), eb);
      EXPECT_EQ(eb->Partner, nullptr);
      world.Step();
      delete field;
      EXPECT_EQ(b->AgentCount(), 0);
      EXPECT_EQ(world.FieldCount(), 0);
    } else if (order == 1) {
      delete field;
      EXPECT_EQ(world.FieldCount(), 0);
      EXPECT_EQ(a->AgentCount(), 0);
      EXPECT_EQ(b->AgentCount(), 0);
      world.Step();
    } else {
      delete eb;
      EXPECT_EQ(field->AgentCount(), 1);
      EXPECT_EQ(b->AgentCount(), 0);
      EXPECT_EQ(ea->Partner, nullptr);
      EXPECT_EQ(field->IndexOfAgent(eb), 0);
      world.Step();
    }
  }
}

TEST(PhysOwnership, SettersMoveBetweenOwners) {
  TPhysWorld first, second;
  TPhysObject* body = Body(first, 0, 0);
  body->SetWorld(&second);
  EXPECT_EQ(first.ObjectCount(), 0);
  EXPECT_EQ(second.ObjectCount(), 1);
  auto* one = Field<TPhysHoldField>(second);
  auto* two = Field<TPhysHoldField>(second);
  TPhysCustomFieldAgent* agent = one->CreateAgent(body);
  agent->SetField(two);
  EXPECT_EQ(one->AgentCount(), 0);
  EXPECT_EQ(two->AgentCount(), 1);
  EXPECT_EQ(second.Fields(2), two);
  one->SetWorld(nullptr);
  EXPECT_EQ(second.FieldCount(), 1);
  delete one;
  agent->SetObj(nullptr);
  EXPECT_EQ(body->AgentCount(), 0);
  // The world frees the body, then the field with its agent.
}

}  // namespace
}  // namespace kr
