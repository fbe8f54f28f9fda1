// Takes arbitrary bytes as what a client sends to the import's data side: a sequence of commands
// 4 (a row's transaction, built from the bytes' actions or the bytes themselves as the packed
// tree) and 5 (a search by key) over an engine on the memory store with the data sources' test
// model. Each command either runs or is refused with a clean error. A refused or failed command 4
// and every command 5 leave the objects as they were; an applied command 4 adds at most one
// object. No session of data stays open.
//
// Input: per command, byte 0 the kind (bit 0: 4 or 5; bit 1 with 4: raw bytes as the tree), then
// for 5 four bytes (class choice, attribute, element, key length) and the key; for 4 an action
// count byte (0..7) and per action a kind byte and four parameter bytes, or for raw a length byte
// and that many bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "data/actions/object_actions.h"
#include "data/actions/value_actions.h"
#include "data/engine/om_readers.h"
#include "data/session/data_session.h"
#include "data/transactions/transactions.h"
#include "data/values/atom_values.h"
#include "ds_fuzz_engine.h"
#include "exchange/import/srv_import.h"
#include "foundation/cells/cell_tree.h"
#include "fuzz_support.h"

using namespace kr;

namespace {

fuzz::TDsFuzzEngine& Engine() {
  static auto* engine = new fuzz::TDsFuzzEngine([](fuzz::TDsFuzzEngine& made) {
    for (std::int32_t idt : {made.Model.Client, made.Model.Order, made.Model.Order, made.Model.Store}) {
      made.Create(idt);
    }
  });
  return *engine;
}

// What the data holds: per class, its objects and each object's first attributes as text.
std::vector<std::string> Snapshot(fuzz::TDsFuzzEngine& engine, int& objects) {
  std::vector<std::string> lines;
  objects = 0;
  TReadBlock block(GlobalTransactionEngine());
  const auto& m = engine.Model;
  for (std::int32_t idt : {m.Client, m.Order, m.Store, m.Shipment, m.Goods, m.Vip}) {
    std::unique_ptr<TCustomVal> list = ReadClassList(*m.mc->GetDeclaration()->TypeByIDT(idt));
    const int count = list ? ListCount(*list) : 0;
    objects += count;
    for (int i = 0; i < count; ++i) {
      TListItem item = ListElement(*list, i);
      auto* address = dynamic_cast<TAtomDataAddr*>(item.Value.get());
      if (!address) continue;
      std::string line = std::to_string(idt) + ":" + std::to_string(address->GetObjectID());
      for (std::int32_t ida : {m.Name, m.Total, m.OrderClient, m.Address}) {
        try {
          line += "|" + TCustomVal::GetText(ReadPathValueByID(address->GetObjectID(), {ida}, {0}).get());
        } catch (const std::exception&) {
          line += "|-";
        }
      }
      lines.push_back(line);
    }
  }
  return lines;
}

std::int32_t PickClass(fuzz::TDsFuzzEngine& engine, std::uint8_t b) {
  const auto& m = engine.Model;
  const std::int32_t classes[] = {m.Client, m.Order, m.Store, m.Vip, m.Goods, 10, 1, 99999};
  return classes[b % 8];
}

std::int32_t PickAttr(fuzz::TDsFuzzEngine& engine, std::uint8_t b) {
  const auto& m = engine.Model;
  const std::int32_t attrs[] = {m.Name, m.Total, m.OrderClient, m.Orders, m.Marks, m.Address, 2, b};
  return attrs[b % 8];
}

TObjId PickObject(fuzz::TDsFuzzEngine& engine, std::uint8_t b) {
  if (b % 8 >= engine.Objects.size()) return b;
  return engine.Objects[b % 8];
}

// One action of the bytes' choosing.
std::unique_ptr<TCustomTransactionAction> MakeAction(fuzz::TDsFuzzEngine& engine, const std::uint8_t* p) {
  switch (p[0] % 5) {
    case 0: {
      auto action = std::make_unique<TActionCreateNewObject>();
      action->SetObjClass(PickClass(engine, p[1]));
      action->ObjID = p[2] & 0x80 ? p[2] : 0;
      return action;
    }
    case 1: {
      auto action = std::make_unique<TActionDObjSetCurrent>();
      auto address = TAtomDataAddr::CreateID(PickObject(engine, p[1]));
      if (p[2] & 1) address->AddStepParts(static_cast<std::uint16_t>(PickAttr(engine, p[3])), 0, 0);
      action->SetObjAddr(std::move(address));
      return action;
    }
    case 2:
    case 3: {
      auto action = std::make_unique<TActionSetAtomValue>();
      auto path = std::make_unique<TAtomPath>();
      path->AddStepParts(static_cast<std::uint16_t>(PickAttr(engine, p[1])), p[2] & 0x10 ? 1 : 0, 0);
      if (p[2] & 0x20) path->AddStepParts(static_cast<std::uint16_t>(PickAttr(engine, p[3])), 0, 0);
      action->SetAttrPath(std::move(path));
      action->OutFunc = p[2] & 0x40 ? 1 : 0;
      if (p[0] % 5 == 2) {
        const std::unique_ptr<TAtomString> text = TAtomString::CreateStr(std::string(p[3] % 9, 'a'));
        action->SetRawValue(text->GetData(), static_cast<std::uint32_t>(text->GetDataSize()));
      } else {
        const std::unique_ptr<TAtomDataAddr> ref = TAtomDataAddr::CreateID(PickObject(engine, p[3]));
        action->SetRawValue(ref->GetData(), static_cast<std::uint32_t>(ref->GetDataSize()));
      }
      return action;
    }
    default: {
      auto action = std::make_unique<TActionDObjDelete>();
      action->SetObjAddr(TAtomDataAddr::CreateID(PickObject(engine, p[1])));
      return action;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kr::fuzz::UseDefaultFlags(argc, argv, {"-entropic=0"});
  Engine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TDsFuzzEngine& engine = Engine();
  std::size_t at = 0;
  int commands = 0;
  while (at < size && commands < 8) {
    ++commands;
    const std::uint8_t kind = data[at++];
    int before = 0, after = 0;
    const std::vector<std::string> was = Snapshot(engine, before);
    bool applied = false;
    if (kind & 1) {
      if (at + 4 > size) break;
      const std::uint8_t* p = data + at;
      at += 4;
      const std::size_t length = std::min<std::size_t>(p[3], size - at);
      const std::string key(reinterpret_cast<const char*>(data + at), length);
      at += length;
      try {
        FindObjectByUnique(PickClass(engine, p[0]), PickAttr(engine, p[1]), p[2] % 4, key, 0);
      } catch (const std::exception&) {
      }
    } else {
      PCellTree packed = nullptr;
      if (kind & 2) {
        if (at >= size) break;
        const std::size_t length = std::min<std::size_t>(data[at++], size - at);
        if (length >= 4) {
          packed = MakeCell(kCellTree, data + at + 4, length - 4);
        }
        at += length;
      } else {
        if (at >= size) break;
        const int count = data[at++] % 8;
        auto transaction = TTransaction::CreateNew(0, 0);
        for (int i = 0; i < count && at + 5 <= size; ++i, at += 5) {
          std::unique_ptr<TCustomTransactionAction> action = MakeAction(engine, data + at);
          if (data[at + 4] & 1) {
            transaction->AddAction(transaction->Session(), *action, 0);
          } else {
            transaction->AddExecuted(*action, 0);
          }
        }
        std::unique_ptr<HDSPPtr> tree = transaction->TakeTree();
        packed = PackCellTree(tree->GetTree());
      }
      TCellHolder held(packed);
      try {
        if (packed) {
          ApplyImportTransaction(packed, 0);
          applied = true;
        }
      } catch (const std::exception&) {
      }
    }
    if (HasSessionContext()) std::abort();
    const std::vector<std::string> now = Snapshot(engine, after);
    if (!applied && now != was) std::abort();
    if (applied && (after < before || after > before + 1)) std::abort();
    // Objects an applied row made are new data for the next command, as in a real import.
  }
  return 0;
}
