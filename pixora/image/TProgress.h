#pragma once
// Nested progress in thousandths. Each open level counts its own steps; the
// overall value weighs every level by the product of its weight and its
// parents' weights. The callback's answer (false = stop) travels back.
#include <cstddef>
#include <vector>

class TProgress {
public:
    TProgress(bool (*callback)(int, void*), void* user);

    void start(float weight);
    bool prog(int current, int total);
    bool prog();
    bool end();
    void reset();
    bool done();
    bool progress();

private:
    bool (*m_callback_p)(int, void*);
    void* m_user_p;
    std::vector<float> m_weights;
    std::vector<int> m_totals;
    std::vector<int> m_currents;
};
