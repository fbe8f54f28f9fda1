// Any bytes as a scheme file opened through the file store: the read is refused with an engine
// error, or the scheme read is saved under another name and opens again equal to it, element by
// element, and saved once more gives the same file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "charts/schemes/scheme_file.h"
#include "charts/schemes/scheme_model.h"
#include "platform/exception.h"

namespace {

const std::string& Folder() {
  // Never destroyed, so that the exit handler that takes the folder away can still name it.
  static const std::string* folder = [] {
    char name[] = "/tmp/scheme_file_fuzz.XXXXXX";
    if (!mkdtemp(name)) std::abort();
    std::atexit([] { std::filesystem::remove_all(Folder()); });
    return new std::string(name);
  }();
  return *folder;
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "scheme_file_fuzz: %s\n", what);
    std::abort();
  }
}

void ExpectSameEntity(const kr::TKRSchemeEntity* a, const kr::TKRSchemeEntity* b) {
  Check(a && b && a->Kind() == b->Kind(), "entity kind differs");
  switch (a->Kind()) {
    case kr::skClass:
      Check(static_cast<const kr::TKRSchemeEntityClass*>(a)->IDT ==
                static_cast<const kr::TKRSchemeEntityClass*>(b)->IDT,
            "class IDT differs");
      break;
    case kr::skAttr: {
      const auto* x = static_cast<const kr::TKRSchemeEntityAttr*>(a);
      const auto* y = static_cast<const kr::TKRSchemeEntityAttr*>(b);
      Check(x->IDT == y->IDT && x->IDA == y->IDA && x->Element == y->Element,
            "attribute fields differ");
      break;
    }
    case kr::skSchemeRef:
      Check(static_cast<const kr::TKRSchemeEntitySchemeRef*>(a)->FileName ==
                static_cast<const kr::TKRSchemeEntitySchemeRef*>(b)->FileName,
            "scheme link differs");
      break;
    case kr::skRelationPoint1:
    case kr::skRelationPoint2: {
      const auto* x = static_cast<const kr::TKRSchemeEntityRelationPoint*>(a);
      const auto* y = static_cast<const kr::TKRSchemeEntityRelationPoint*>(b);
      Check(x->PartnerId == y->PartnerId && x->IDT == y->IDT && x->IDA == y->IDA &&
                x->Element == y->Element,
            "relation end differs");
      break;
    }
    default: break;
  }
}

void ExpectSameTree(const kr::TKRSchemeElementCustom& a, const kr::TKRSchemeElementCustom& b,
                    bool root) {
  Check(a.Id() == b.Id(), "id differs");
  // The root's name is the file's name, which the save changed.
  Check(root || a.Name() == b.Name(), "name differs");
  Check(a.ParentId() == b.ParentId(), "parent id differs");
  Check(a.VisualState() == b.VisualState(), "visual state differs");
  ExpectSameEntity(a.Entity(), b.Entity());
  Check(a.ChildCount() == b.ChildCount(), "child count differs");
  for (int i = 1; i <= a.ChildCount(); ++i) ExpectSameTree(*a.Child(i), *b.Child(i), false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kr::TKrschemeStdStore store;
  store.SetFolder(Folder());
  WriteFile(Folder() + "/in.krs", data, size);
  std::unique_ptr<kr::TKRSchemeElementCustom> first;
  try {
    first = kr::ReadScheme(store, "in.krs");
  } catch (const kr::plat::Exception&) {
    return 0;
  }
  Check(first && first->IsScheme(), "a scheme read without a scheme root");

  // Saved under another name, it opens again equal.
  first->SetName("out.krs");
  {
    std::unique_ptr<kr::TContainerIndexKeeper> keeper = store.NewKeeper();
    first->SaveTo(store, *keeper);
  }
  std::unique_ptr<kr::TKRSchemeElementCustom> second;
  try {
    second = kr::ReadScheme(store, "out.krs");
  } catch (const kr::plat::Exception& e) {
    std::fprintf(stderr, "scheme_file_fuzz: the saved scheme does not open: %s\n",
                 e.Message.c_str());
    std::abort();
  }
  ExpectSameTree(*first, *second, true);

  // Saved once more under the same name, the file is the same.
  const std::string saved = ReadFile(Folder() + "/out.krs");
  {
    std::unique_ptr<kr::TContainerIndexKeeper> keeper = store.NewKeeper();
    second->SaveTo(store, *keeper);
  }
  Check(ReadFile(Folder() + "/out.krs") == saved, "a second save writes another file");
  return 0;
}
