// Meta routes: how a value reaches an attribute, in metadata terms.
//
// A route starts at a type, steps through reference attributes (each step from an object to the
// objects it refers to, possibly back through an opposite attribute) and ends at a final
// attribute, optionally read through an outgoing functional. Value-source connections keep their
// routes in this form and turn them into chains of transport sockets. Route trees gather many
// routes that share their beginnings (a route scanner builds one; a pick of a leaf gives a route).
// Embedding paths list the (type, attribute, element) steps that lead to an embedded object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/containers/obj_list.h"
#include "foundation/containers/root_object.h"

namespace kr {

// The base of route units.
class TMetaRouteUnit : public TObject {
 public:
  // True in the base. Descendants compare their fields; an other of another class is not the
  // same.
  virtual bool SameAs(const TMetaRouteUnit& other, bool loose) const;
  // Nothing in the base. Descendants copy their fields from a source of their own class.
  virtual void Assign(const TMetaRouteUnit& source);
  // A new unit of the same class with default fields.
  virtual std::unique_ptr<TMetaRouteUnit> NewOfSameClass() const;
};

// One step of a route: from the current type through the reference attribute IDA.
class TInterimMetaRouteUnit : public TMetaRouteUnit {
 public:
  TInterimMetaRouteUnit() = default;
  TInterimMetaRouteUnit(std::int32_t ida, std::uint8_t setArrayFlag, std::int32_t setType,
                        std::int32_t setElement, std::uint8_t getArrayFlag, std::int32_t getType,
                        std::int32_t getElement);

  std::int32_t IDA = 0;         // the step attribute; a transport-get socket is placed on it
  std::int32_t GetType = 0;     // value type (IDT) of that transport-get socket; 0 for none
  std::int32_t SetElement = 0;  // element of the transport-set socket of the way back
  std::int32_t GetElement = 0;  // element of the transport-get socket
  std::int32_t SetType = 0;     // value type (IDT) of the transport-set socket; 0 for none
  std::uint8_t GetArrayFlag = 0;
  std::uint8_t SetArrayFlag = 0;
  // The attribute of the way back; 0: the step attribute's opposite relation end. Set only by
  // the step's owner.
  std::int32_t BackIDA = 0;

  // All eight fields.
  bool SameAs(const TMetaRouteUnit& other, bool loose) const override;
  void Assign(const TMetaRouteUnit& source) override;
  std::unique_ptr<TMetaRouteUnit> NewOfSameClass() const override;
};

// The end of a route.
class TLastMetaRouteUnit : public TMetaRouteUnit {
 public:
  TLastMetaRouteUnit() = default;
  TLastMetaRouteUnit(std::int32_t ida, std::int32_t outFunc, std::uint8_t arrayFlag,
                     std::int32_t element);

  std::uint8_t ArrayFlag = 0;  // array flag of the final socket
  std::int32_t IDA = 0;        // the final attribute; 0 for none
  std::int32_t Element = 0;    // element number at the final socket
  std::int32_t OutFunc = 0;    // declaration id of the outgoing functional; 0 for none

  // ArrayFlag, IDA and Element; OutFunc too unless loose.
  bool SameAs(const TMetaRouteUnit& other, bool loose) const override;
  void Assign(const TMetaRouteUnit& source) override;
  std::unique_ptr<TMetaRouteUnit> NewOfSameClass() const override;
};

// One embedding step.
class TEmbedMetaRouteUnit : public TMetaRouteUnit {
 public:
  TEmbedMetaRouteUnit() = default;
  TEmbedMetaRouteUnit(std::int32_t idt, std::int32_t ide, std::int32_t ida);

  std::int32_t IDE = 0;  // element number
  std::int32_t IDA = 0;
  std::int32_t IDT = 0;

  bool SameAs(const TMetaRouteUnit& other, bool loose) const override;
  void Assign(const TMetaRouteUnit& source) override;
  std::unique_ptr<TMetaRouteUnit> NewOfSameClass() const override;
};

// Nil for nil; else a new unit of the same class with the unit's fields.
std::unique_ptr<TMetaRouteUnit> CloneUnit(const TMetaRouteUnit* unit);
// False when a is nil or the classes differ; otherwise a->SameAs(*b, loose).
bool SameRouteUnit(const TMetaRouteUnit* a, const TMetaRouteUnit* b, bool loose);

// The steps of a route, 1-based, in order from the starting type.
class TMetaRoutePath : public TObject {
 public:
  TIndexList Items{omObject};  // owns its TInterimMetaRouteUnit items

  // Takes the step over; returns its position. Nil adds nothing and gives 0.
  int Add(std::unique_ptr<TInterimMetaRouteUnit> unit);
  // A new step with these values, added; returns it.
  TInterimMetaRouteUnit* AddStep(std::int32_t ida, std::uint8_t setArrayFlag,
                                 std::int32_t setType, std::int32_t setElement,
                                 std::uint8_t getArrayFlag, std::int32_t getType,
                                 std::int32_t getElement);
  // Takes the step over at position 1. Nil adds nothing.
  void InsertFirst(std::unique_ptr<TInterimMetaRouteUnit> unit);
  // Clears, then adds a copy of each of other's steps.
  void Assign(const TMetaRoutePath& other);
  // Raises the list's index error outside 1..Count.
  TInterimMetaRouteUnit* Item(int n) const;
  int Count() const { return Items.GetCount(); }
};

class TMetaRoute : public TObject {
 public:
  // Empty: a last unit with IDA 0, no steps.
  TMetaRoute();
  // A route without steps to one attribute.
  TMetaRoute(std::int32_t ida, std::uint8_t arrayFlag, std::int32_t outFunc, std::int32_t element);

  std::unique_ptr<TLastMetaRouteUnit> Last;  // always present
  std::unique_ptr<TMetaRoutePath> Path;      // always present
  // The number of leading steps whose transport-get sockets carry the activity options; the
  // later steps carry them on the transport-set sockets of the way back.
  std::int32_t TransportCount = 0;

  // TransportCount, the last unit and the path.
  void Assign(const TMetaRoute& other);
  static std::unique_ptr<TMetaRoute> Clone(const TMetaRoute* route);
  // Equal last units (IDA, Element, ArrayFlag; OutFunc too with strict), paths of one length with
  // each pair of steps the same. Two nils are the same; a nil and a route are not.
  static bool SameRoute(const TMetaRoute* a, const TMetaRoute* b, bool strict);
};

// A node of a tree of route units; the root has no unit.
class TMetaRouteTree : public TObject {
 public:
  explicit TMetaRouteTree(std::unique_ptr<TMetaRouteUnit> unit = nullptr);

  std::int32_t Index = 0;  // position in the parent's children
  std::unique_ptr<TMetaRouteUnit> Unit;
  TMetaRouteTree* Parent = nullptr;
  TIndexList Children{omObject};  // owns its TMetaRouteTree items

  // Frees the old unit.
  void SetUnit(std::unique_ptr<TMetaRouteUnit> unit);
  // Appends the node (nil adds nothing), sets its Parent and its Index (the new child count);
  // returns it.
  TMetaRouteTree* AddChild(std::unique_ptr<TMetaRouteTree> node);
  // Raises the list's index error outside 1..Count.
  TMetaRouteTree* Child(int n) const;
  int Count() const { return Children.GetCount(); }
  // Nil without children.
  TMetaRouteTree* LastChild() const;
  // Frees the child; the later children move up and their Index follows.
  void DeleteChild(int n);
  // Frees the last child; nothing without children.
  void RemoveLastChild();
  bool isTop() const { return !Unit; }
  // Replaces the unit and the children by a copy of other's unit and deep copies of its
  // children (the copies are made before anything is replaced, so other may be this node or
  // one of its ancestors).
  void Assign(const TMetaRouteTree& other);
  // Nil for nil; else a new node of the same class, then Assign.
  static std::unique_ptr<TMetaRouteTree> Clone(const TMetaRouteTree* node);
  virtual std::unique_ptr<TMetaRouteTree> NewOfSameClass() const;

  // The route that leads from the node below the root down to the leaf; nil for nil. A unit on
  // the way up that is no step raises "Invalid class typecast".
  static std::unique_ptr<TMetaRoute> MakeRoute(const TMetaRouteTree* leaf);
  // Adds to target the branches of source that it lacks. Exactly one of the two a root raises
  // "ATree.isTop or isTop"; two non-roots with different units give false and change nothing.
  static bool Merge(TMetaRouteTree& target, const TMetaRouteTree& source);
};

// The chain of embedding steps that leads to an embedded object.
class TEmbedPath : public TObject {
 public:
  TIndexList Items{omObject};  // owns its TEmbedMetaRouteUnit items

  // Takes the step over; returns its position. Nil adds nothing and gives 0.
  int Add(std::unique_ptr<TEmbedMetaRouteUnit> unit);
  TEmbedMetaRouteUnit* AddStep(std::int32_t idt, std::int32_t ida, std::int32_t ide);
  // Clears, then adds a copy of each of other's steps.
  void Assign(const TEmbedPath& other);
  static std::unique_ptr<TEmbedPath> Clone(const TEmbedPath* path);
  // Raises the list's index error outside 1..Len.
  TEmbedMetaRouteUnit* Item(int n) const;
  int Len() const { return Items.GetCount(); }
  // The class name, ": ", then "idt=%d, ida=%d, ide=%d;  " for each step.
  std::string GetText() const;
};

}  // namespace kr
