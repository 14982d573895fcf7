#pragma once

#include "clientform/window/frmclient.h"
#include "clientform/shared/hourglass.h"

namespace kvn {

// The main window disabled and the hourglass shown for the life of a request.
class TRequestWait {
  public:
    explicit TRequestWait(TfrmClient& form) : form_(form) { form_.BeginModal(); }
    ~TRequestWait() { form_.EndModal(); }
    TRequestWait(const TRequestWait&) = delete;
    TRequestWait& operator=(const TRequestWait&) = delete;

  private:
    TfrmClient& form_;
    THourglass hourglass_;
};

}  // namespace kvn
