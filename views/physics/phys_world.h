// The force-directed layout engine of the 2D model view. It knows nothing of the object model:
// it moves bodies (axis-aligned boxes with a position and a size in three coordinates) under the
// forces of fields; an agent is the membership of one body in one field.
//
// The dynamics are first order and fully damped: at every step each body's velocity is reset to
// zero, the forces of all fields are added to it, and the body moves by the time step times that
// sum. The caller decides how many steps to take. Screen coordinates: X right, Y down.
//
// Ownership: the world frees its bodies, then its fields; a body frees its agents, a field frees
// its agents. A freed agent first leaves its field's list and its body's list, so whichever of
// body and field goes first, the other keeps no dangling entry. Lists are 1-based.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kr {

// Extended precision, so that a layout settles alike wherever it is computed.
using TPhysFloat = long double;

class TPhysObject;
class TPhysCustomField;
class TPhysCustomFieldAgent;

class TPhysWorld {
 public:
  TPhysWorld() = default;
  TPhysWorld(const TPhysWorld&) = delete;
  TPhysWorld& operator=(const TPhysWorld&) = delete;
  ~TPhysWorld();

  TPhysFloat TimeStep() const { return FTimeStep; }
  void SetTimeStep(TPhysFloat value) { FTimeStep = value; }

  // Velocities to zero, every field applied in its order, every body not fixed moved.
  void Step();

  int ObjectCount() const { return static_cast<int>(FObjects.size()); }
  TPhysObject* Objects(int index) const;  // 1-based; EListError outside
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TPhysCustomField* Fields(int index) const;  // 1-based

  // List operations for the bodies' and fields' World setters; removing never frees.
  void AddObject(TPhysObject* object);
  void RemoveObject(TPhysObject* object);
  void AddField(TPhysCustomField* field);
  void RemoveField(TPhysCustomField* field);

 private:
  std::vector<TPhysObject*> FObjects;
  std::vector<TPhysCustomField*> FFields;
  TPhysFloat FTimeStep = 0.01L;
};

class TPhysObject {
 public:
  TPhysObject() = default;
  TPhysObject(const TPhysObject&) = delete;
  TPhysObject& operator=(const TPhysObject&) = delete;
  // Leaves its world and frees its agents.
  virtual ~TPhysObject();

  TPhysFloat SizeX = 0, SizeY = 0;
  TPhysFloat X = 0, Y = 0;
  TPhysFloat VX = 0, VY = 0, VZ = 0;
  TPhysFloat SizeZ = 0;
  TPhysFloat Z = 0;
  std::string Name;
  // True while the body must not move.
  std::function<bool()> OnFixed;

  TPhysWorld* World() const { return FWorld; }
  // Leaves the old world's list and joins the new one; nil leaves.
  void SetWorld(TPhysWorld* world);

  void AddVelocity(TPhysFloat fx, TPhysFloat fy, TPhysFloat fz) {
    VX += fx;
    VY += fy;
    VZ += fz;
  }
  void Move(TPhysFloat dt);
  bool IsFixed() const { return OnFixed ? OnFixed() : false; }
  TPhysFloat CenterX() const { return X + SizeX / 2; }
  TPhysFloat CenterY() const { return Y + SizeY / 2; }
  TPhysFloat CenterZ() const { return Z + SizeZ / 2; }

  int AgentCount() const { return static_cast<int>(FAgents.size()); }
  TPhysCustomFieldAgent* Agents(int index) const;  // 1-based
  void AddAgent(TPhysCustomFieldAgent* agent);
  void RemoveAgent(TPhysCustomFieldAgent* agent);

 private:
  std::vector<TPhysCustomFieldAgent*> FAgents;
  TPhysWorld* FWorld = nullptr;
};

class TPhysCustomField {
 public:
  TPhysCustomField() = default;
  TPhysCustomField(const TPhysCustomField&) = delete;
  TPhysCustomField& operator=(const TPhysCustomField&) = delete;
  // Leaves its world and frees its agents.
  virtual ~TPhysCustomField();

  // A new agent of the field's own agent class, tied to this field and to the body.
  TPhysCustomFieldAgent* CreateAgent(TPhysObject* body);
  // One application: every enabled agent's force added to its body.
  virtual void Apply();
  // Called with every force given; the base does nothing.
  virtual void ForceApplied(TPhysCustomFieldAgent* agent, TPhysFloat fx, TPhysFloat fy,
                            TPhysFloat fz);

  int AgentCount() const { return static_cast<int>(FAgents.size()); }
  TPhysCustomFieldAgent* Agents(int index) const;  // 1-based
  int IndexOfAgent(const TPhysCustomFieldAgent* agent) const;  // 1-based, 0 when absent
  void AddAgent(TPhysCustomFieldAgent* agent);
  void RemoveAgent(TPhysCustomFieldAgent* agent);

  TPhysWorld* World() const { return FWorld; }
  void SetWorld(TPhysWorld* world);

 protected:
  virtual TPhysCustomFieldAgent* NewAgent() = 0;

 private:
  std::vector<TPhysCustomFieldAgent*> FAgents;
  TPhysWorld* FWorld = nullptr;
};

// A field tied to a host body: the host's sizes give the field's frame, the rectangle from
// (0, 0, 0) to (SizeX, SizeY, SizeZ).
class TPhysObjCustomField : public TPhysCustomField {
 public:
  TPhysObject* Host() const { return FHost; }
  void SetHost(TPhysObject* host) { FHost = host; }
  bool Reciprocal() const { return FReciprocal; }
  // When set, the host receives the opposite of every force the field gives an agent.
  void SetReciprocal(bool value) { FReciprocal = value; }
  void ForceApplied(TPhysCustomFieldAgent* agent, TPhysFloat fx, TPhysFloat fy,
                    TPhysFloat fz) override;

 private:
  TPhysObject* FHost = nullptr;
  bool FReciprocal = false;
};

class TPhysCustomFieldAgent {
 public:
  TPhysCustomFieldAgent() = default;
  TPhysCustomFieldAgent(const TPhysCustomFieldAgent&) = delete;
  TPhysCustomFieldAgent& operator=(const TPhysCustomFieldAgent&) = delete;
  // Leaves its field's and its body's lists.
  virtual ~TPhysCustomFieldAgent();

  TPhysObject* Obj() const { return FObj; }
  TPhysCustomField* Field() const { return FField; }
  // Each leaves the old owner's list and joins the new one; nil leaves.
  void SetObj(TPhysObject* body);
  void SetField(TPhysCustomField* field);

  // The anchor relative to the body's corner (the owner puts it at the body's centre).
  TPhysFloat OffsetZ = 0, OffsetX = 0, OffsetY = 0;
  // The agent's point, kept by the owner before every step in the frame its field expects.
  TPhysFloat PosZ = 0, PosX = 0, PosY = 0;
  TPhysFloat K = 1.0L;
  // A disabled agent gets no force and, in a static field, exerts none.
  bool Disabled = false;

  TPhysFloat AnchorX() const { return FObj->X + OffsetX; }
  TPhysFloat AnchorY() const { return FObj->Y + OffsetY; }
  TPhysFloat AnchorZ() const { return FObj->Z + OffsetZ; }

  virtual void CalcForce(TPhysFloat& fx, TPhysFloat& fy, TPhysFloat& fz) = 0;

 private:
  TPhysObject* FObj = nullptr;
  TPhysCustomField* FField = nullptr;
};

// Soft walls on the host's rectangle, X and Y only.
class TPhysFenceField : public TPhysObjCustomField {
 public:
  TPhysFloat K = 0;

 protected:
  TPhysCustomFieldAgent* NewAgent() override;
};

class TPhysFenceFieldAgent : public TPhysCustomFieldAgent {
 public:
  void CalcForce(TPhysFloat& fx, TPhysFloat& fy, TPhysFloat& fz) override;
};

// Brings back bodies lying wholly outside the host's rectangle.
class TPhysHoldField : public TPhysObjCustomField {
 public:
  TPhysFloat K = 0;

 protected:
  TPhysCustomFieldAgent* NewAgent() override;
};

class TPhysHoldFieldAgent : public TPhysCustomFieldAgent {
 public:
  void CalcForce(TPhysFloat& fx, TPhysFloat& fy, TPhysFloat& fz) override;
};

// Inverse-square repulsion between the charges of its agents.
class TPhysStaticField : public TPhysCustomField {
 public:
  TPhysFloat K = 0;

 protected:
  TPhysCustomFieldAgent* NewAgent() override;
};

class TPhysStaticFieldAgent : public TPhysCustomFieldAgent {
 public:
  TPhysFloat Charge = 0;
  // Fails with the class system's invalid-cast error when the field holds an agent of
  // another class.
  void CalcForce(TPhysFloat& fx, TPhysFloat& fy, TPhysFloat& fz) override;
};

// Springs that only pull, between pairs of its agents.
class TPhysElasticField : public TPhysCustomField {
 public:
  TPhysFloat Stiffness = 0;
  TPhysFloat Length = 0;

 protected:
  TPhysCustomFieldAgent* NewAgent() override;
};

class TPhysElasticFieldAgent : public TPhysCustomFieldAgent {
 public:
  // The agent at the other end of the spring; no partner, no force.
  TPhysElasticFieldAgent* Partner = nullptr;
  // Makes the two agents each other's partner.
  void Link(TPhysElasticFieldAgent* other);
  TPhysFloat Length() const { return FLength; }
  void SetLength(TPhysFloat value) { FLength = value; }
  // The agent's K when non-zero, else the field's stiffness.
  TPhysFloat GetStiffness() const;
  // The own length when non-zero, else the field's.
  TPhysFloat LengthInUse() const;
  void CalcForce(TPhysFloat& fx, TPhysFloat& fy, TPhysFloat& fz) override;
  // A partner being freed leaves no dangling pointer behind.
  ~TPhysElasticFieldAgent() override;

 private:
  TPhysFloat FLength = 0;
};

// The offspring boxes of a host: a column below it, stacked in slots or loose in a band.
class TPhysOffspringsField : public TPhysObjCustomField {
 public:
  TPhysFloat K = 0;
  TPhysFloat OffsetX = 0;
  TPhysFloat Spacing = 0;
  bool Loose = false;

 protected:
  TPhysCustomFieldAgent* NewAgent() override;
};

class TPhysOffspringsFieldAgent : public TPhysCustomFieldAgent {
 public:
  void CalcForce(TPhysFloat& fx, TPhysFloat& fy, TPhysFloat& fz) override;
};

// A place for a debugger breakpoint: a force came out not a number.
void PhysForceNaNHook();

}  // namespace kr
