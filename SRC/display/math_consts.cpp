/*
** math_consts.cpp -- the numeric constants every piece of geometry compares with.
** The computed row also has its value from the start, so that code running
** before main (or a test without start-up) never compares with zero.
*/
#include "display/math_consts.h"

#include <cmath>
#include <numbers>

static constexpr double MC_PI = std::numbers::pi;
static constexpr double MC_RAD_PER_DEG = MC_PI * 0.005555555555555556;

double m_pi = MC_PI;
double m_2pi = MC_PI * 2.0;
double m_pi_2 = MC_PI * 0.5;
double rad_per_deg = MC_RAD_PER_DEG;
double deg_per_rad = 180.0 / MC_PI;
double tol_angle = MC_RAD_PER_DEG * 0.1;

double tol_zero = 1e-8;
double tol_zero2 = 1e-16;
float tol_f = 1e-4f;
float tol_f_zero = 1e-8f;

float smoothness = 0.2f;
double tol_world = 5e-5;
double tol_1e4 = 1e-4;
double tol_2e5 = 2e-5;
double tol_1e6 = 1e-6;
double ssi_tol = 4e-4;
double surf_max_step = 0.1;
double tol_1e2 = 0.01;
double tol_1e1 = 0.1;
double surf_param_tol = 0.001;
float tol_f_1e4 = 1e-4f;
float tol_f_2e5 = 2e-5f;
float chain_tol = 2e-4f;

double tol_2e5_sq = 2e-5 * 2e-5;
double tol_1e6_sq = 1e-6 * 1e-6;
double ssi_tol_sq = 4e-4 * 4e-4;
double ssi_tol2_sq = 8e-4 * 8e-4;
float tol_f_2e5_sq = 2e-5f * 2e-5f;

void math_consts_init()
{
    m_pi = std::acos(-1.0);
    m_2pi = m_pi * 2.0;
    m_pi_2 = m_pi * 0.5;
    rad_per_deg = m_pi * 0.005555555555555556;
    deg_per_rad = 180.0 / m_pi;
    tol_angle = rad_per_deg * 0.1;
}

void ssi_tol_set(double t)
{
    ssi_tol = t;
    ssi_tol_sq = t * t;
    ssi_tol2_sq = (2.0 * t) * (2.0 * t);
}

double ssi_tol_get()
{
    return ssi_tol;
}
