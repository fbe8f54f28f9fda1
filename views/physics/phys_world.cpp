/*
 * Moves bodies by summing, at each step, the forces their fields give them. A step runs one way:
 * velocities are cleared, each field asks its enabled agents for a force and adds it to the
 * agent's body as velocity, and only then do the bodies move, so every force of a step is computed
 * from positions that no body has yet left. Worlds, fields, bodies and agents are tied together by
 * raw pointers kept in lists on both sides. The setters SetWorld, SetField and SetObj keep these
 * lists in agreement, and the destructors rely on them to unlink an object before it goes.
 */
#include "views/physics/phys_world.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/class_list.h"
#include "platform/list.h"

namespace kr {

namespace {

struct TVec {
  TPhysFloat X = 0, Y = 0, Z = 0;
};

TPhysFloat Distance(const TVec& a, const TVec& b) {
  const TPhysFloat dx = a.X - b.X, dy = a.Y - b.Y, dz = a.Z - b.Z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The unit vector from b to a; the zero vector when they coincide.
TVec Direction(const TVec& a, const TVec& b) {
  // Coinciding points would divide zero by zero below and give a vector of NaN, hence the early
  // zero vector.
  const TPhysFloat d = Distance(a, b);
  if (d == 0) return {};
  return {(a.X - b.X) / d, (a.Y - b.Y) / d, (a.Z - b.Z) / d};
}

// Erases one entry at most and keeps the order of the rest; an absent item is ignored. The order
// matters to the offsprings field, whose slots follow it.
template <class T>
void RemoveFrom(std::vector<T*>& list, const T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

// Turns a 1-based index into a list entry: 1 gives the front element, while 0 and size + 1 throw,
// with the accessor's name in the message.
template <class T>
T* At(const std::vector<T*>& list, int index, const char* what) {
  if (index < 1 || index > static_cast<int>(list.size()))
    throw plat::EListError(std::string(what) + ": list index out of bounds (" +
                           std::to_string(index) + ")");
  return list[static_cast<std::size_t>(index - 1)];
}

}  // namespace

// The empty volatile asm counts as a side effect, which keeps the call from being dropped as one
// that does nothing.
void PhysForceNaNHook() {
  // Intentionally empty.
  asm volatile("");
}

// --- TPhysWorld ---

TPhysWorld::~TPhysWorld() {
  while (!FObjects.empty()) delete FObjects.back();  // each leaves the list itself
  while (!FFields.empty()) delete FFields.back();
}

// The three loops must stay separate, since moving bodies while fields are still being applied
// would make the result depend on list order. A fixed body still collects velocity, which the next
// step clears. Neither list may change while it is being walked.
void TPhysWorld::Step() {
  for (TPhysObject* body : FObjects) body->VX = body->VY = body->VZ = 0;
  for (TPhysCustomField* field : FFields) field->Apply();
  for (TPhysObject* body : FObjects)
    if (!body->IsFixed()) body->Move(FTimeStep);
}

TPhysObject* TPhysWorld::Objects(int index) const { return At(FObjects, index, "TPhysWorld.Objects"); }
TPhysCustomField* TPhysWorld::Fields(int index) const {
  return At(FFields, index, "TPhysWorld.Fields");
}

// The search keeps entries unique: a body listed twice would move twice per step, and RemoveObject
// would take out only one of the entries.
void TPhysWorld::AddObject(TPhysObject* object) {
  if (std::find(FObjects.begin(), FObjects.end(), object) == FObjects.end())
    FObjects.push_back(object);
}
void TPhysWorld::RemoveObject(TPhysObject* object) { RemoveFrom(FObjects, object); }
void TPhysWorld::AddField(TPhysCustomField* field) {
  if (std::find(FFields.begin(), FFields.end(), field) == FFields.end()) FFields.push_back(field);
}
void TPhysWorld::RemoveField(TPhysCustomField* field) { RemoveFrom(FFields, field); }

// --- TPhysObject ---

TPhysObject::~TPhysObject() {
  // Leaving the world shortens its object list, which is what lets the loop in the world's
  // destructor end.
  SetWorld(nullptr);
  while (!FAgents.empty()) delete FAgents.back();  // each leaves both lists itself
}

void TPhysObject::SetWorld(TPhysWorld* world) {
  if (world == FWorld) return;
  if (FWorld) FWorld->RemoveObject(this);
  FWorld = world;
  if (FWorld) FWorld->AddObject(this);
}

// The velocity is the plain sum of this step's forces, so with a time step of 0.01 a total force
// of 500 moves the body by 5 units.
void TPhysObject::Move(TPhysFloat dt) {
  if (VX == 0 && VY == 0 && VZ == 0) return;
  X += dt * VX;
  Y += dt * VY;
  Z += dt * VZ;
}

TPhysCustomFieldAgent* TPhysObject::Agents(int index) const {
  return At(FAgents, index, "TPhysObject.Agents");
}
void TPhysObject::AddAgent(TPhysCustomFieldAgent* agent) {
  if (std::find(FAgents.begin(), FAgents.end(), agent) == FAgents.end()) FAgents.push_back(agent);
}
void TPhysObject::RemoveAgent(TPhysCustomFieldAgent* agent) { RemoveFrom(FAgents, agent); }

// --- TPhysCustomField ---

TPhysCustomField::~TPhysCustomField() {
  SetWorld(nullptr);
  while (!FAgents.empty()) delete FAgents.back();
}

// NewAgent picks the agent class that matches the field. The new agent goes to the end of the
// field's list, and it is freed by whichever of field and body is destroyed first, so the caller
// must not keep the pointer beyond that.
TPhysCustomFieldAgent* TPhysCustomField::CreateAgent(TPhysObject* body) {
  TPhysCustomFieldAgent* agent = NewAgent();
  agent->SetField(this);
  agent->SetObj(body);
  return agent;
}

void TPhysCustomField::Apply() {
  // The count is taken before the loop, so an agent added during the pass waits for the next one;
  // the second test covers a list that has become shorter.
  const std::size_t count = FAgents.size();
  for (std::size_t i = 0; i < count && i < FAgents.size(); ++i) {
    TPhysCustomFieldAgent* agent = FAgents[i];
    if (agent->Disabled || !agent->Obj()) continue;
    // The zeros are needed because several CalcForce versions return without writing when they
    // have no host or partner.
    TPhysFloat fx = 0, fy = 0, fz = 0;
    agent->CalcForce(fx, fy, fz);
    if (std::isnan(fx) || std::isnan(fy) || std::isnan(fz)) {
      PhysForceNaNHook();
      // The same calculation runs again with unchanged inputs, so a debugger stopped in the hook
      // can step into the formula that failed.
      agent->CalcForce(fx, fy, fz);
      // Still not a number: the force is left out, so that no coordinate becomes NaN.
      if (std::isnan(fx) || std::isnan(fy) || std::isnan(fz)) continue;
    }
    agent->Obj()->AddVelocity(fx, fy, fz);
    ForceApplied(agent, fx, fy, fz);
  }
}

void TPhysCustomField::ForceApplied(TPhysCustomFieldAgent*, TPhysFloat, TPhysFloat, TPhysFloat) {}

TPhysCustomFieldAgent* TPhysCustomField::Agents(int index) const {
  return At(FAgents, index, "TPhysCustomField.Agents");
}
int TPhysCustomField::IndexOfAgent(const TPhysCustomFieldAgent* agent) const {
  auto it = std::find(FAgents.begin(), FAgents.end(), agent);
  return it == FAgents.end() ? 0 : static_cast<int>(it - FAgents.begin()) + 1;
}
void TPhysCustomField::AddAgent(TPhysCustomFieldAgent* agent) {
  if (std::find(FAgents.begin(), FAgents.end(), agent) == FAgents.end()) FAgents.push_back(agent);
}
void TPhysCustomField::RemoveAgent(TPhysCustomFieldAgent* agent) { RemoveFrom(FAgents, agent); }

void TPhysCustomField::SetWorld(TPhysWorld* world) {
  if (world == FWorld) return;
  if (FWorld) FWorld->RemoveField(this);
  FWorld = world;
  if (FWorld) FWorld->AddField(this);
}

// The opposite force reaches the host within the same pass, before any body moves, so both sides
// respond in the same step.
void TPhysObjCustomField::ForceApplied(TPhysCustomFieldAgent* agent, TPhysFloat fx, TPhysFloat fy,
                                       TPhysFloat fz) {
  TPhysCustomField::ForceApplied(agent, fx, fy, fz);
  if (FReciprocal && FHost) FHost->AddVelocity(-fx, -fy, -fz);
}

// --- TPhysCustomFieldAgent ---

TPhysCustomFieldAgent::~TPhysCustomFieldAgent() {
  // These two calls take the agent out of both lists; the loops that free agents in the body's and
  // the field's destructors end only because of that.
  SetField(nullptr);
  SetObj(nullptr);
}

void TPhysCustomFieldAgent::SetObj(TPhysObject* body) {
  if (body == FObj) return;
  if (FObj) FObj->RemoveAgent(this);
  FObj = body;
  if (FObj) FObj->AddAgent(this);
}

void TPhysCustomFieldAgent::SetField(TPhysCustomField* field) {
  if (field == FField) return;
  if (FField) FField->RemoveAgent(this);
  FField = field;
  if (FField) FField->AddAgent(this);
}

// --- Fence ---

TPhysCustomFieldAgent* TPhysFenceField::NewAgent() { return new TPhysFenceFieldAgent; }

namespace {

// Pushes away from the nearer wall of [0, size]: positive near 0, negative near size, zero in
// the middle.
TPhysFloat FenceTerm(TPhysFloat p, TPhysFloat size, TPhysFloat k) {
  // With size 100 and k 200, a point at 10 gets 200/10 - 200/90, about 17.8, and a point at 50
  // gets 0. A point exactly on a wall is treated as 0.1 away from it, which avoids a division by
  // zero.
  if (size == 0) return 0;
  TPhysFloat d = p;
  if (d == 0) d = 0.1L;
  if (d == size) d = size - 0.1L;
  return k / d - k / (size - d);
}

// The cast is unchecked, so an agent must not be handed through SetField to a field of another
// class.
template <class TField>
TField* FieldAs(TPhysCustomFieldAgent* agent) {
  // The agent classes are made only by their own field's NewAgent.
  return static_cast<TField*>(agent->Field());
}

}  // namespace

// The body's position is read in the host's own frame, with the host's corner at zero. The field's
// K sets the strength of the walls and the agent's K scales the result.
void TPhysFenceFieldAgent::CalcForce(TPhysFloat& fx, TPhysFloat& fy, TPhysFloat& fz) {
  auto* field = FieldAs<TPhysFenceField>(this);
  TPhysObject* host = field->Host();
  if (!host) return;
  fx = FenceTerm(AnchorX(), host->SizeX, field->K) * K;
  fy = FenceTerm(AnchorY(), host->SizeY, field->K) * K;
  fz = 0;
}

// --- Hold ---

TPhysCustomFieldAgent* TPhysHoldField::NewAgent() { return new TPhysHoldFieldAgent; }

namespace {

// Distance by which the span lo..hi lies beyond [0, size]; a span that overlaps or touches it
// gives 0. For size 100, -30..-10 gives 10, 120..140 gives 20 and -5..15 gives 0.
TPhysFloat Gap(TPhysFloat lo, TPhysFloat hi, TPhysFloat size) {
  TPhysFloat gap = 0;
  if (hi < 0) gap += 0 - hi;
  if (lo > size) gap += lo - size;
  return gap;
}

}  // namespace

// The gaps of both axes are added and the pull aims at the host's centre. In a 100 by 100 host, a
// 20 by 20 body at (120, 40) has a gap of 20 and its centre at (130, 50), so a field K of 10 gives
// a force of -200 along X. The agent's own K plays no part.
void TPhysHoldFieldAgent::CalcForce(TPhysFloat& fx, TPhysFloat& fy, TPhysFloat& fz) {
  auto* field = FieldAs<TPhysHoldField>(this);
  TPhysObject* host = field->Host();
  if (!host) return;
  const TPhysObject* body = Obj();
  const TPhysFloat g = Gap(body->X, body->X + body->SizeX, host->SizeX) +
                       Gap(body->Y, body->Y + body->SizeY, host->SizeY);
  const TVec dir = Direction({host->SizeX / 2, host->SizeY / 2, host->SizeZ / 2},
                             {body->CenterX(), body->CenterY(), body->CenterZ()});
  const TPhysFloat m = g * field->K;
  fx = dir.X * m;
  fy = dir.Y * m;
  fz = dir.Z * m;
}

// --- Static ---

TPhysCustomFieldAgent* TPhysStaticField::NewAgent() { return new TPhysStaticFieldAgent; }

// Sums the push of every other agent on this one; the others get their share on their own turn, so
// the cost grows with the square of the agent count. With K 1.3, two charges of 20 at distance 10
// give 1.3 * 400 / 100 = 5.2. Charges of opposite sign attract.
void TPhysStaticFieldAgent::CalcForce(TPhysFloat& fx, TPhysFloat& fy, TPhysFloat& fz) {
  auto* field = FieldAs<TPhysStaticField>(this);
  const TVec own{AnchorX(), AnchorY(), AnchorZ()};
  TVec f;
  const int count = field->AgentCount();
  for (int i = 1; i <= count; ++i) {
    TPhysCustomFieldAgent* any = field->Agents(i);
    // Agents on the same body must not push it, and one without a body has to be skipped before
    // its anchor is read through the body pointer.
    if (any->Disabled || any == this || any->Obj() == Obj() || !any->Obj()) continue;
    auto* other = dynamic_cast<TPhysStaticFieldAgent*>(any);
    if (!other) RaiseInvalidCast();  // a static field holds static agents only
    const TVec theirs{other->AnchorX(), other->AnchorY(), other->AnchorZ()};
    const TPhysFloat d = Distance(own, theirs);
    if (d == 0) continue;
    const TPhysFloat m = field->K * (Charge * other->Charge / (d * d));
    const TVec dir = Direction(own, theirs);
    f.X += dir.X * m;
    f.Y += dir.Y * m;
    f.Z += dir.Z * m;
  }
  fx = f.X;
  fy = f.Y;
  fz = f.Z;
}

// --- Elastic ---

TPhysCustomFieldAgent* TPhysElasticField::NewAgent() { return new TPhysElasticFieldAgent; }

TPhysElasticFieldAgent::~TPhysElasticFieldAgent() {
  // The back pointer is compared first because the partner may since have been linked to another
  // agent, and that link must survive.
  if (Partner && Partner->Partner == this) Partner->Partner = nullptr;
}

void TPhysElasticFieldAgent::Link(TPhysElasticFieldAgent* other) {
  Partner = other;
  if (other) other->Partner = this;
}

// An agent's K starts at 1, so the field's stiffness applies only after K has been set to 0.
TPhysFloat TPhysElasticFieldAgent::GetStiffness() const {
  if (K != 0) return K;
  auto* field = static_cast<TPhysElasticField*>(Field());
  return field ? field->Stiffness : 0;
}

// Zero means "use the field's length", so an agent cannot ask for a rest length of zero by itself.
TPhysFloat TPhysElasticFieldAgent::LengthInUse() const {
  if (FLength != 0) return FLength;
  auto* field = static_cast<TPhysElasticField*>(Field());
  return field ? field->Length : 0;
}

// Works on the Pos values, not the anchors, so both ends must be given in one common frame. Ends
// 80 apart with length 50 and stiffness 10 pull with 30 * 10 = 300. Each end uses its own
// stiffness and length.
void TPhysElasticFieldAgent::CalcForce(TPhysFloat& fx, TPhysFloat& fy, TPhysFloat& fz) {
  if (!Partner) return;
  const TVec own{PosX, PosY, PosZ};
  const TVec theirs{Partner->PosX, Partner->PosY, Partner->PosZ};
  const TPhysFloat e = Distance(theirs, own) - LengthInUse();
  // Written as a negation so that a NaN extension also ends here, leaving the force at zero.
  if (!(e > 0)) return;  // a compressed spring does not push
  const TVec dir = Direction(theirs, own);
  const TPhysFloat m = e * GetStiffness();
  fx = dir.X * m;
  fy = dir.Y * m;
  fz = dir.Z * m;
}

// --- Offsprings ---

TPhysCustomFieldAgent* TPhysOffspringsField::NewAgent() { return new TPhysOffspringsFieldAgent; }

void TPhysOffspringsFieldAgent::CalcForce(TPhysFloat& fx, TPhysFloat& fy, TPhysFloat& fz) {
  auto* field = FieldAs<TPhysOffspringsField>(this);
  TPhysObject* host = field->Host();
  if (!host) return;
  const TPhysFloat cx = host->SizeX / 2 + field->OffsetX;
  if (!field->Loose) {
    // A two-way spring to the agent's slot: the rows stack below the host in list order.
    const TPhysFloat k = std::fabs(K);
    fx = (cx - PosX) * k;
    const int n = field->IndexOfAgent(this);
    // With a host 30 high and a spacing of 40, the first slot is at 30 + 2 * 40 = 110; if that
    // body is 25 high, the second is at 30 + 3 * 40 + 25 = 175. Disabled agents still hold their
    // slot.
    TPhysFloat ty = host->SizeY + (n + 1) * field->Spacing;
    for (int i = 1; i < n; ++i) {
      const TPhysObject* before = field->Agents(i)->Obj();
      if (before) ty += before->SizeY;
    }
    fy = (ty - PosY) * k;
    fz = 0;
    return;
  }
  // Band mode: free inside the column from lx to cx and the rows from ly to ty.
  fx = 0;
  fy = 0;
  fz = 0;
  // For a 100 by 30 host, OffsetX and Spacing of 40 and a 20 by 10 body, the free band runs from
  // -10 to 90 in X and from -50 to 70 in Y, so it reaches above the host as well as below.
  if (PosX > cx) {
    fx = -(PosX - cx) * K;
  } else {
    const TPhysFloat lx = host->SizeX / 2 - field->OffsetX - Obj()->SizeX;
    if (PosX < lx) fx = (lx - PosX) * K;
  }
  const TPhysFloat ty = host->SizeY + field->Spacing;
  // The vertical pull is a fifth of the horizontal one: 50 units past the limit with K 1 gives a
  // force of 10.
  if (PosY > ty) fy -= (PosY - ty) * K / 5;
  const TPhysFloat ly = -Obj()->SizeY - field->Spacing;
  if (PosY < ly) fy += (ly - PosY) * K / 5;
}

}  // namespace kr
