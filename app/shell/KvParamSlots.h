#pragma once
// How an effect's parameters map onto the 528-byte parameter record, without
// any widget:
//
//   numberEffect   the effect's slot map (parameter key -> slot) and group
//                  map (group key -> flag index), numbered as its panel
//                  renders it. The effect panel fills its own maps with it.
//   readRow        one effect's values into one row of a record.
//   rowValues      one row of a record as the two maps the panel's
//                  updateParams takes (group key -> enabled, key -> value).
//   applyValues    the body of updateParams: group enables and parameter
//                  values set by key through each parameter's own kind.
//   writeRow       rowValues + applyValues for one effect.
//   readStack / writeStack   every effect of a chain, row i from position i.
//   readExchangePreset       the preset-exchange text into a record.
//
// Numbering: the first top-level child of an effect is its common group
// ("TFxCommon") and carries no slots. From the second child on, a group of
// type "" or "PREVIEW100" gives each of its parameters the next slot, a
// "TABGROUP" gives each parameter of each of its pages the next slot, other
// groups give none. Handled groups take flag indices 0, 1, ... in child
// order; another group shares the index of the next handled group, and the
// common group takes the index after the last handled one.
//
// The maps number every parameter, also beyond the record's room; record
// access only touches rows 0-1, slots 0-29 and flags 0-5 and skips the rest
// with one trace line per call.
#include "app/exchange/piParam.h"

#include <QList>
#include <QMap>
#include <QString>

class TFx;
class TParam;
class TfxStack;

class KvParamSlots {
public:
    static const int kRows = 2;
    static const int kSlots = 30;
    static const int kFlags = 6;

    using KeyMap = QMap<QString, int>;

    // The three maps of one effect; a default-constructed value is empty.
    KvParamSlots() = default;
    explicit KvParamSlots(const TFx* tfx);

    KeyMap slotMap;        // parameter key -> slot
    KeyMap groupMap;       // group key -> flag index
    KeyMap paramGroupMap;  // parameter key -> flag index of the group holding it

    // Fills the maps (cleared first) from the effect's parameter tree. Null
    // effect: empty maps.
    static void numberEffect(const TFx* tfx, KeyMap& slotMap, KeyMap& groupMap, KeyMap* paramGroupMap = nullptr);

    // Copies the effect's group flags and slot values into row `row`;
    // everything else in the record keeps its value. Keys missing from the
    // maps are left out rather than landing in slot or flag 0.
    static void readRow(const TFx* tfx, const KeyMap& slotMap, const KeyMap& groupMap, int row, piParam& params);

    // Row `row` as updateParams' maps. Non-finite slot values are left out;
    // values beyond float's range are brought to its limits.
    static void rowValues(const piParam& params, int row, const KeyMap& slotMap, const KeyMap& groupMap,
                          QMap<QString, bool>& enables, QMap<QString, float>& values);

    // Sets each group's enable (TParamGroup::setEnable) and each value by
    // key: float narrowed, int rounded to nearest and saturated, bool true
    // for non-zero. Unknown keys are skipped with a debug line.
    static void applyValues(TFx* tfx, const QMap<QString, bool>& enables, const QMap<QString, float>& values);
    // One parameter through its kind; false for a kind without a value.
    static bool setParamValue(TParam* p, double v);
    // The parameter's value as a slot holds it; false for other kinds.
    static bool paramValue(const TParam* p, double& v);

    static void writeRow(TFx* tfx, const KeyMap& slotMap, const KeyMap& groupMap, int row, const piParam& params);

    // A zero-filled record with row i read from the chain's effect i, and
    // the reverse for rows 0 .. count - 1. The maps are numbered on the way.
    static piParam readStack(TfxStack* stack);
    static void writeStack(TfxStack* stack, const piParam& params);
    // The maps of every effect of a chain, in chain order.
    static QList<KvParamSlots> stackMaps(TfxStack* stack);

    // A value of a preset-exchange text the record takes as 0 because it is
    // no number (or none a double holds): the effect's position, the
    // attribute's key and its text.
    struct Unread {
        int row;
        QString key;
        QString text;
    };

    // Reads a preset-exchange document into the record: the product
    // element "VelmorOrvella..." with a "FILTER" starting with 1-9, then
    // its preset elements, whose "TFx" elements stand for effects 0, 1, ...
    // (maps[i]); each "Parameters" element's attributes hold value x 1000
    // per slot key and the flag per group key. "TFx" elements beyond the
    // maps are skipped. A malformed document keeps what was read before the
    // fault. `unread`, when given, gets the values taken as 0 for not being
    // numbers (a missing attribute is no such value).
    static void readExchangePreset(const QString& text, const QList<KvParamSlots>& maps, piParam& params,
                                   QList<Unread>* unread = nullptr);
};
