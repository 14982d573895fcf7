#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "techclient/records.h"

namespace kvn {

// One member value of a server message as the record fields read it. A fraction, an integer beyond
// 64 bits, null, an object or a list are Other: they read as the field's default, as a missing
// member does.
struct TJsonScalar {
    enum class TKind : uint8_t { Other, Text, Integer, Flag };
    TKind kind = TKind::Other;
    std::string_view text;
    int64_t integer = 0;
    bool flag = false;
};

// "yyyy-mm-dd hh:nn:ss" as local time; 0 when the text has another form.
TLocalTime ParseLocalTime(std::string_view text);

template <typename Record>
struct TRecordField {
    std::string_view name;
    void (*read)(Record&, const TJsonScalar&);
};

// The one description of a record as the server sends it: its fields by member name, and what is
// made of them once all are read. Members of other names are passed over.
template <typename Record>
struct TRecordFields {
    std::span<const TRecordField<Record>> fields;
    void (*finish)(Record&) = nullptr;
};

extern const TRecordFields<TTargetInfo> kTargetFields;
extern const TRecordFields<TTechCustomer> kCustomerFields;
extern const TRecordFields<TPairInfo> kPairFields;
extern const TRecordFields<TTechUser> kUserFields;

// Finds the fields of a list's records by member name. The records of one list bring their members
// in the same order, so the field found at the same place in the record before is tried first.
template <typename Record>
class TFieldFinder {
  public:
    explicit TFieldFinder(const TRecordFields<Record>& fields) : fields_(fields.fields) {
        order_.fill(kNoField);
    }

    // The field of this name, the place-th member of its record; null for another name.
    const TRecordField<Record>* Find(std::string_view name, size_t place) {
        const bool remembered = place < order_.size();
        if (remembered && order_[place] < fields_.size() && fields_[order_[place]].name == name)
            return &fields_[order_[place]];
        size_t found = 0;
        while (found < fields_.size() && fields_[found].name != name) ++found;
        if (found == fields_.size()) return nullptr;
        if (remembered) order_[place] = static_cast<uint8_t>(found);
        return &fields_[found];
    }

  private:
    static constexpr uint8_t kNoField = UINT8_MAX;  // tables are far shorter
    std::span<const TRecordField<Record>> fields_;
    std::array<uint8_t, 64> order_;  // the field found at each place of the records before
};

}  // namespace kvn
