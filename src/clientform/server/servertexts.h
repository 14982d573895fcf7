#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kvnupdate/policy.h"
#include "techclient/records.h"

namespace kvn {

// What the server tab shows, worked out without widgets. Texts come translated.

// The colour of a status line; Default keeps the line's present colour.
enum class TLineColor { Default, Dark, Grey, Green, Red, Orange };

struct TAreaLine {
    std::string text;
    TLineColor color = TLineColor::Default;
    bool operator==(const TAreaLine&) const = default;
};
struct TAreaLines {
    TAreaLine first, second;
};

// A byte count as "1023 B", "1.0 kB", "1024.0 MB", "1.0 GB".
std::string FormatByteSize(int64_t bytes);

TAreaLines PolicyLines(const TPolicy& policy);
TAreaLines ProxyLines(const TTechProxy& proxy);
// days < 0: the server keeps no customer log.
TAreaLine CustlogLine(int32_t days);
TAreaLine DisplayNameLine(const std::string& serverName, const std::string& serverNameOwn);
// The language row. own: this PC's choice ("de", "en" or empty); server: the stored server
// default; shown: the language the texts are in now; serverKnown: the server reports its default.
TAreaLines LanguageLines(const std::string& own, const std::string& server, const std::string& shown,
                         bool serverKnown);
// The zero-knowledge row from what this PC knows of the vault; an empty state: the server has
// no zero knowledge.
struct TZkStanding {
    std::string state;
    bool hasKey = false, keyMismatch = false;
    std::string checkCode;
    int32_t pending = 0;
};
TAreaLines ZeroKnowledgeLines(const TZkStanding& zk);
// The address row's second line: the address pushed to the clients, if any.
TAreaLine PushedAddressLine(const std::string& techUrl);

// The six values of the load panel, in the order of its keys.
struct TLoadTexts {
    std::string cpu, memory, traffic, connections, disk, uptime;
};
TLoadTexts LoadTexts(const TTechStats& stats, int32_t connectedCustomers, int32_t techs,
                     const std::string& serverVersion);

// The scale of a history graph: the processor graph in steps of 10, 25, 50 and 100 %, the traffic
// graph at least 10 kB/s and a fifth above the largest value.
enum class TGraphKind { Cpu, Traffic };
double GraphMaximum(const std::vector<double>& values, TGraphKind kind);
// The label of a scale line: "25 %" or "2.0 kB/s".
std::string GraphScaleLabel(TGraphKind kind, double value);
// The graph's title above it.
std::string GraphTitle(TGraphKind kind);
// What a screen reader tells about a graph of the series (the traffic graph's first series is from
// the customers, its second to them): its span and newest values, or that it is still empty.
std::string GraphDescription(TGraphKind kind, const std::vector<double>& first,
                             const std::vector<double>& second);

// Where point i of a series of n is drawn in a plot area of width w and height h at (left, top),
// scaled to maximum: 120 points span the width, the newest sits at the right edge.
struct TGraphPoint {
    int x, y;
    bool operator==(const TGraphPoint&) const = default;
};
std::vector<TGraphPoint> GraphPoints(const std::vector<double>& values, double maximum, int left, int top,
                                     int w, int h);

}  // namespace kvn
