// The image-processing chain dialog: the user picks the filters that run on
// every page, their order and their properties. It edits copies of the
// chain's filter objects and writes the chain back only at OK.
#pragma once

#include <windows.h>

#include <cstdint>
#include <ocidl.h>
#include <set>
#include <string>

#include "dialogs/ipchain.h"
#include "platform/pixipcom/ipixip.h"

class SDKDriverBaseC;

// Control identifiers of the template "PIXIPDIALOG".
namespace ipdlgid {
constexpr int kFrom = 204;        // available filters, one object per class
constexpr int kTo = 207;          // the chain in order, one object per entry
constexpr int kAdd = 208;         // add the selected available filters
constexpr int kRemove = 209;      // remove the selected chain entries
constexpr int kMove = 210;        // up-down: move the selected chain entries
constexpr int kProperties = 211;  // property pages of the selected entry
}  // namespace ipdlgid

// Which special filter classes the available list leaves out.
namespace ipdlgmode {
constexpr int32_t kNoReaders = 1;   // all three reader classes
constexpr int32_t kNoEnhanced = 2;  // only the enhanced bar-code reader
}  // namespace ipdlgmode

class SDKIPDialogC {
 public:
  SDKIPDialogC(SDKDriverBaseC* driver, IPixipFilterList* filterList, HWND parent, int32_t mode);
  ~SDKIPDialogC();
  SDKIPDialogC(const SDKIPDialogC&) = delete;
  SDKIPDialogC& operator=(const SDKIPDialogC&) = delete;

  // Runs the dialog on the template of the driver library: 0 after OK,
  // PIX_ERR_CANCEL after Cancel or an error.
  int32_t ShowDialog();
  static INT_PTR CALLBACK IPDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnCommand(int id, int code);
  void FillFilterList();
  void FillChainList();
  void UpdateButtons();
  void AddSelectedFilters();
  void RemoveSelectedFilters();
  void ShowFilterProperties();
  void MoveSelectedFilters(int delta);
  void SaveChain();
  void ReleaseListItems(HWND list);
  std::string MakeUniqueName(const std::string& name);
  void FreePages();
  HWND List(int id) const { return GetDlgItem(m_hDlg, id); }

  CAUUID m_cauuid{};  // property pages of the single selected chain entry
  vz::dialogs::ChainNameCounter m_mapNameCounts;
  bool m_bRelabel = false;  // entries are never relabelled
  SDKDriverBaseC* m_pDriver;
  IPixipFilterList* m_pFilterList;  // not owned
  HWND m_hParent;
  HWND m_hDlg = nullptr;
  int32_t m_nMode;
  // The chain could not be read whole (its COM error): OK must not write
  // back a part of it.
  HRESULT m_hrChainRead = S_OK;
  // Chain entries shown as the chain's own objects because they could not
  // be copied: they keep their settings and offer no property pages, since
  // a change to them could not be undone by Cancel.
  std::set<IUnknown*> m_originals;
};

// The framework's way in: shows the dialog for a chain (a filter-list
// interface) when the driver library holds the template.
int32_t SDKShowChainDialog(SDKDriverBaseC* driver, void* filterList, HWND parent, int32_t mode);
