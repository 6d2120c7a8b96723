/*
 * Keeps nested progress in three parallel stacks whose bottom entry is never popped, so back() is
 * valid in every call. A subtask is bracketed by start() and end(), and each report sums all open
 * levels.
 */
#include "pixora/image/TProgress.h"

TProgress::TProgress(bool (*callback)(int, void*), void* user)
    : m_callback_p(callback), m_user_p(user)
{
    reset();
}

void TProgress::start(float weight)
{
    m_weights.push_back(weight);
    m_totals.push_back(100);
    m_currents.push_back(0);
}

bool TProgress::prog(int current, int total)
{
    m_currents.back() = current;
    m_totals.back() = total;
    return progress();
}

bool TProgress::prog()
{
    ++m_currents.back();
    return progress();
}

bool TProgress::end()
{
    if (m_weights.size() <= 1)
        return true;
    const float w = m_weights.back();
    m_weights.pop_back();
    m_totals.pop_back();
    m_currents.pop_back();
    const int current = static_cast<int>(static_cast<float>(m_currents.back()) + static_cast<float>(m_totals.back()) * w);
    return prog(current, m_totals.back());
}

void TProgress::reset()
{
    m_weights.assign(1, 1.0f);
    m_totals.assign(1, 100);
    m_currents.assign(1, 0);
}

bool TProgress::done()
{
    reset();
    m_currents[0] = m_totals[0];
    return progress();
}

bool TProgress::progress()
{
    int& total = m_totals.back();
    const int current = m_currents.back();
    // A count past its total enlarges the total: 101 of 100 becomes 101 of 122.
    if (current > total)
        total = static_cast<int>((current + 1) * 1.2);

    float p = 1.0f;
    float s = 0.0f;
    for (size_t i = 0; i < m_weights.size(); ++i) {
        p = p * m_weights[i];
        s = s + (static_cast<float>(m_currents[i]) / static_cast<float>(m_totals[i])) * p;
    }
    // With no callback or a null user pointer, the answer is to carry on.
    if (!m_callback_p || !m_user_p)
        return true;
    int v = static_cast<int>(s * 1000);
    if (v > 1000)
        v = 1000;
    return m_callback_p(v, m_user_p);
}
