/*
 * Builds one large JSON message of type "state" as text, which a benchmark can hand straight to a
 * protocol client. A single pass over the customers fills both arrays, so a customer's name and
 * mode agree between its own entry and its target rows.
 */
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>

namespace kvnbench {

using nlohmann::json;

inline std::string Join(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& part : parts) out += part;
    return out;
}

// 2,000 customers (every third one dial-in) with 5,000 targets, each customer with a web proxy.
inline std::string LargeState() {
    json rows = json::array(), customers = json::array();
    // Customers 0, 3, 6 and so on get "dialin", which makes 667 of the 2,000.
    for (int c = 0; c < 2000; ++c) {
        const std::string name = "Kunde " + std::to_string(c);
        customers.push_back({{"cid", "G-" + std::to_string(c)},
                             {"name", name},
                             {"mode", c % 3 ? "perm" : "dialin"},
                             {"number", "+49 30 " + std::to_string(1000000 + c)},
                             {"appver", "1.12.3"},
                             {"connected", true},
                             {"otpLeft", 0}});
        // Even customers get two rows and odd ones three: 1,000 * 2 + 1,000 * 3 = 5,000. All rows
        // of a customer share one tid, and lport repeats from customer to customer.
        for (int t = 0; t < (c % 2 ? 3 : 2); ++t)
            rows.push_back({{"tid", c + 1},
                            {"customer", name},
                            {"peer", "198.51.100.7"},
                            {"mode", c % 3 ? "perm" : "dialin"},
                            {"since", "2026-12-13 08:00:00"},
                            {"has", true},
                            {"tname", t == 0 ? std::string("PBX") : Join({"Ziel ", std::to_string(t)})},
                            {"rhost", Join({"t", std::to_string(t), ".kunde", std::to_string(c), ".demo"})},
                            {"rport", 80},
                            {"lport", 10000 + t},
                            {"pport", 9000},
                            {"open", 0},
                            {"total", 12},
                            {"bin", 123456},
                            {"bout", 654321},
                            {"appver", "1.12.3"}});
    }
    // Pairs that start with a string make nlohmann::json build an object here, not an array.
    return json{{"mt", "state"}, {"rows", rows}, {"customers", customers}, {"techs", 3}}.dump();
}

}  // namespace kvnbench
