#pragma once

#include "app/FrontEnd.h"

namespace haulmark {

// The "Please wait ..." window, shown while this object lives: the
// installer's elevation prompt may take a while to appear.
class VistaWarningDlg {
public:
    explicit VistaWarningDlg(FrontEnd& fe) : fe_(fe) { fe_.ShowPleaseWait(true); }
    ~VistaWarningDlg() { fe_.ShowPleaseWait(false); }
    VistaWarningDlg(const VistaWarningDlg&) = delete;
    VistaWarningDlg& operator=(const VistaWarningDlg&) = delete;

private:
    FrontEnd& fe_;
};

}  // namespace haulmark
