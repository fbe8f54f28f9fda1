// The tuple reader: a form's data source describes the row it shows for every object of its
// selection once, as a query tree of columns over attribute paths; the server reads the whole row
// of one object in one pass into an HDS tree that travels to the client as one record, and the
// client picks single values back out of that tree. Beside it, two single-value reads along an
// attribute path: ReadPathValue and the cached reader of the database script functions.
//
// Row tree (an HDS tree without header bytes; every route step a 32-bit child number):
//
//   IDA                 node of element 0 of a queried attribute of the row's object
//   IDA, IDE            node of element IDE (1..N) of that attribute
//     ..., 1            container of the node's column values
//     ..., 1, k         value of column k (TCustomVal::SaveToPoint); absent when computing it failed
//     ..., 2            row of the object that this attribute element references, same layout
//
// An attribute node is present only when its query node has columns or sub-attributes. Values are
// computed by TDataEngine::ReadOutValue of the calling thread's session of data; the caller holds
// a read block. A reader, its query and a cached reader belong to one thread and take no lock.
//
// Each query node keeps a column plan per class of the objects it has read: the attribute, its
// child number in the object's node and the shape of its value, found once. A row then reads a
// plain stored value (or the address a reference holds) straight from the object's cells into a
// value object the plan keeps, passes it through the outgoing functional as ReadOutValue does, and
// writes it into one row kept in memory and handed out packed in one block. A plan holds while
// the declaration's cache stays valid and no cache sweep has run since it was made; a value held
// by a session modifier, and every other kind of attribute, is read the general way.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "data/values/atom_paths.h"
#include "data/values/value_tree.h"
#include "foundation/cells/cell_tree_builder.h"
#include "foundation/jobs/sys_log.h"
#include "platform/engine_services.h"
#include "storage/service/object_holders.h"

namespace kr {

// The module's log channel, "omDataReader".
const TSysLog& DataReaderLog();

// The draw of the sampled log line for errors while following a reference: a number from 0 to
// 99; the line is written for 96 and above. A part of the engine services record (platform/
// engine_services.h) that only tests fill, with a fixed draw; empty: the engine's random source.
using TReaderDraw = std::function<int()>;
struct TDataReaderServices {
  TReaderDraw Draw;
};

// One column: an outgoing functional (1-based registry index, 0 the default) with a tag that
// tells apart columns of the same functional, and up to two parameter values (owned, either nil).
class TCFunc {
 public:
  std::int32_t Func = 0;
  std::int32_t Tag = 0;
  std::unique_ptr<TAtomValue> ParamA;
  std::unique_ptr<TAtomValue> ParamB;
};

// The columns of a node in the order added; the 1-based position is the column number.
class TCFuncs {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  // 1-based.
  TCFunc& At(int k) { return *FItems[static_cast<std::size_t>(k - 1)]; }
  // The number of the column with the functional and tag; 0 when none.
  int Find(std::int32_t func, std::int32_t tag) const;
  TCFunc& Add(std::unique_ptr<TCFunc> column);

 private:
  std::vector<std::unique_ptr<TCFunc>> FItems;
};

class TCAttr;
class TColumnPlans;
class TDataEngine;

// A sparse set of attribute nodes by attribute number (1-based). Positions never put stay empty
// and cost nothing, so a path naming a large number allocates one node, not a vector.
class TCAttrs {
 public:
  // The node at the number; nil when the position is empty.
  TCAttr* Find(std::uint32_t ida) const;
  TCAttr& FindOrCreate(std::uint32_t ida);
  bool IsEmpty() const { return FItems.empty(); }
  // The highest number put into the set (0 when empty).
  std::uint32_t End() const { return FItems.empty() ? 0 : FItems.rbegin()->first; }
  const std::map<std::uint32_t, std::unique_ptr<TCAttr>>& Items() const { return FItems; }

 private:
  std::map<std::uint32_t, std::unique_ptr<TCAttr>> FItems;
};

// The node of one attribute element: the query applied to the object it references, its columns,
// and the row-element flag (read the reader's row element instead of this node's own index).
class TCElem {
 public:
  TCElem();
  virtual ~TCElem();
  TCElem(const TCElem&) = delete;
  TCElem& operator=(const TCElem&) = delete;

  bool HasSubAttrs() const { return !SubAttrs->IsEmpty(); }

  std::unique_ptr<TCAttrs> SubAttrs;
  TCFuncs Funcs;
  std::uint8_t RowElemFlag = 0;
  // The reader's plans for this node (see the top of the file); made on the first row.
  std::unique_ptr<TColumnPlans> Plans;
};

// The node of an attribute: element 0 itself, and the nodes of elements 1..N of an array.
class TCAttr : public TCElem {
 public:
  TCElem* FindElem(std::uint32_t ide) const;
  TCElem& FindOrCreateElem(std::uint32_t ide);
  const std::map<std::uint32_t, std::unique_ptr<TCElem>>& Elems() const { return FElems; }

 private:
  std::map<std::uint32_t, std::unique_ptr<TCElem>> FElems;
};

class TCQuery {
 public:
  TCQuery();
  ~TCQuery();

  // Finds or makes the path's node and adds the column; a column with the same functional and
  // tag there gets the two new values instead (the old ones freed). Takes both values.
  void AddColumn(const TAtomCustomPath& path, std::int32_t func, std::unique_ptr<TAtomValue> a,
                 std::unique_ptr<TAtomValue> b, std::int32_t tag);
  // Sets the row-element flag of the path's node; nothing when the path has no node.
  void SetPathFlag(const TAtomCustomPath& path, std::uint8_t flag);
  // The path's node (made on the way with create); nil for a path of no steps, or without create
  // when some step has no node.
  TCElem* FindNode(const TAtomCustomPath& path, bool create);

  TCAttrs& Root() { return *FRoot; }

 private:
  std::unique_ptr<TCAttrs> FRoot;
};

class TCortegeReader {
 public:
  TCortegeReader();
  ~TCortegeReader();
  TCortegeReader(const TCortegeReader&) = delete;
  TCortegeReader& operator=(const TCortegeReader&) = delete;

  // Frees the previous query and takes the new one.
  void SetQuery(std::unique_ptr<TCQuery> query);
  TCQuery* Query() const { return FQuery.get(); }
  // Makes the tree the current row buffer (not owned: the client side keeps its received
  // buffers); the previous buffer is freed only when the reader owned it; the same buffer again
  // does nothing. Nil leaves the reader without a buffer.
  void SetBuffer(PCellTree tree);
  PCellTree Buffer() const { return FBuffer; }
  // The row of the object, handed to the caller, who frees it (FreeCellTree).
  PCellTree ReadRow(TStructVal& object);
  // Loads the target from the value of the column (functional, tag) at the path's node in the
  // current buffer. A column not in the query raises "некорректный индекс для маршрута (для
  // Route)"; a buffer without the column's node, or with a node of another kind than the target
  // reads, raises "Строка не содержит значения: маршрут %s" / "Неверный узел строки: маршрут %s".
  void ReadInto(TCustomVal& target, std::int32_t tag, std::int32_t func,
                const TAtomCustomPath& path);

  // Set before reading rows; 0 by default.
  std::uint32_t RowElement = 0;

 private:
  void FillRow(TCAttrs& attrs, TStructVal& object);
  void FillElem(TCElem& node, std::uint32_t ida, std::uint32_t element, TStructVal& object);
  // One column's value into the row at the current route; a failed one is left out (logged).
  void FillColumn(TCElem& node, int k, std::uint32_t ida, std::uint32_t e, TStructVal& object,
                  TDataEngine& engine);
  // The row of the object the node's attribute element refers to, at the current route.
  void FillReference(TCElem& node, std::uint32_t ida, std::uint32_t e, TStructVal& object);
  // Writes the value at the current route as TCustomVal::SaveToPoint would.
  void SaveValue(TCustomVal* value);
  void SaveAtom(const TAtomValue* atom);
  void FreeOwnedBuffer();

  PCellTree FBuffer = nullptr;
  bool FOwnsBuffer = false;
  std::unique_ptr<TCQuery> FQuery;
  std::unique_ptr<HDSPPtr> FPoint;
  // The row being read and the route of the node being written.
  TCellTreeBuilder FRow;
  std::vector<std::uint32_t> FRoute;
};

// The value of the path's last step computed by the functional on the object walked along the
// steps before it; nil when a reference on the way is empty. "Attr = nil" when the last step names
// no attribute. Every error is logged with the object and the path and passed on.
std::unique_ptr<TCustomVal> ReadPathValue(TStructVal& object, const TAtomCustomPath& path,
                                          std::int32_t func, TAtomValue* a, TAtomValue* b);

// Values read along paths of objects, kept alive until Clear (or destruction).
class TCachedReader {
 public:
  TCachedReader();
  ~TCachedReader();
  // Opens the object at the address, reads the path's value (nil too) into a new shared holder
  // and keeps it; answers that holder (a caller that keeps the value past Clear shares it).
  TSharedObj* ReadPathValue(const TAtomDataAddr& address,
                                            const TAtomCustomPath& path, std::int32_t func,
                                            TAtomValue* a, TAtomValue* b);
  void Clear();
  int Count() const { return static_cast<int>(FValues.size()); }

 private:
  std::vector<std::unique_ptr<TSharedObj>> FValues;
};

}  // namespace kr
