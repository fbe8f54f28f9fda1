/*
 * Assembles the virtual file root that scripts see and passes it to the installed context factory.
 * Each call makes a new root, but the two file-system drives are function-local statics, so all
 * the roots share them.
 */
#include "data/session/file_store_root.h"

#include "data/transactions/data_starter.h"
#include "data/actions/transact_actions.h"
#include "data/transactions/transaction_engine.h"
#include "platform/engine_services.h"
#include "platform/paths.h"

namespace kr {

TFileStoreContextFactory::~TFileStoreContextFactory() = default;

TVFSFile& FileStoreFileDrive() {
  static TVFSFile drive("");
  return drive;
}

TVFSFile& FileStoreWorkDrive() {
  static TVFSFile drive(plat::BaseDirectory());
  return drive;
}

std::unique_ptr<TVFSRoot> CreateFileStoreRoot() {
  auto root = std::make_unique<TVFSRoot>();
  if (TTransactionEngine* engine = GetStartedTransactionEngine()) {
    // Both the engine and its metadata tree may be absent; the root then simply has no "om" drive.
    if (TVFSLocal* om = engine->VFSLocal()) root->AddDrive("om", om);
  }
  root->AddDrive("file", &FileStoreFileDrive());
  root->AddDrive("work", &FileStoreWorkDrive());
  return root;
}

std::unique_ptr<TObject> CreateFileStoreContext() {
  TFileStoreContextFactory* factory = plat::ServicePart<TFileStoreServices>().Contexts;
  // Tested before the root is built, so nothing is allocated in vain.
  if (!factory) return nullptr;
  auto holder = std::make_unique<TSharedObj>(CreateFileStoreRoot().release());
  return factory->MakeFileStoreContext(std::move(holder));
}

}  // namespace kr
