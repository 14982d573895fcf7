#pragma once

#include "clientform/shared/hourglass.h"
#include "clientform/shared/windowservices.h"

namespace kvn {

// The main window disabled and the hourglass shown for the life of a request.
class TRequestWait {
  public:
    explicit TRequestWait(TWindowServices& form) : form_(form) { form_.BeginModal(); }
    ~TRequestWait() { form_.EndModal(); }
    TRequestWait(const TRequestWait&) = delete;
    TRequestWait& operator=(const TRequestWait&) = delete;

  private:
    TWindowServices& form_;
    THourglass hourglass_;
};

}  // namespace kvn
