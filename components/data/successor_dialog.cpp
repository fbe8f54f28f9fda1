#include "components/data/successor_dialog.h"

#include "metadata/addr/om_addr.h"

namespace kr {

TSuccessorOptions::TSuccessorOptions() = default;
TSuccessorOptions::~TSuccessorOptions() = default;

TQuerySuccessorDialog::TQuerySuccessorDialog(plat::TComponent* owner)
    : TKRCustomListDialog(owner) {}
TQuerySuccessorDialog::~TQuerySuccessorDialog() = default;
void TQuerySuccessorDialog::SetBaseClass(const TOMTypeAddr&) {}
const TOMTypeAddr* TQuerySuccessorDialog::SelectedClass() const { return nullptr; }
bool TQuerySuccessorDialog::SelectClass(const TOMTypeAddr&) { return false; }
void TQuerySuccessorDialog::LoadValues() { TKRCustomListDialog::LoadValues(); }
void TQuerySuccessorDialog::ApplyValues() {}
void TQuerySuccessorDialog::SaveState(TConfigStore& store) { TKRCustomListDialog::SaveState(store); }
void TQuerySuccessorDialog::LoadState(TConfigStore& store) { TKRCustomListDialog::LoadState(store); }

}  // namespace kr
