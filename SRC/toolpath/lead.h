/*
** lead.h -- the lead-in and lead-out settings of the tool-path stream.
*/
#pragma once

struct lead_settings {
    int    in_type, in_options;      /* type 0 to 6, option bits */
    double in_len, in_a, in_b;       /* length; angles in degrees (types 3, 4) */
    int    out_type, out_options;
    double out_len, out_a, out_b;
    int    kind_plunge, kind_lead_in, kind_lead_out;   /* choices 0 to 3 */
};
void lead_form_get(lead_settings *out);
void lead_form_defaults();
