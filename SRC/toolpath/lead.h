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

/* The lead-in, lead-out and ramp forms of the stream and their values. */
void   lead_from_texts();
int    lead_in_form();
int    lead_out_form();
int    lead_ramp_form();
double lead_in_length();
int    lead_in_type();
int    lead_in_option();
double lead_in_value2();
double lead_in_value3();
int    lead_in_option2();
double lead_out_length();
int    lead_out_type();
int    lead_out_option();
double lead_out_value2();
double lead_out_value3();
int    lead_out_option2();
int    lead_ramp_type();
double lead_angle_rad();
int    lead_ramp_flag();
double lead_ramp_value1();
double lead_ramp_value2();
void   lead_ramp_label_mode_set(int mode);
int    lead_ramp_kind();
int    lead_ramp_sub_kind();
int    lead_ramp_feed();

/* The entry of a choice list (menu record n, count entries) that is a type,
** cut to width; and back from such a text to its type (0 when not found). */
void lead_list_summary(char *out, int width, int n, int type, int count);
int  lead_list_type(const char *text, int width, int n, int count);
/* The stream's ramp entry as its form holds it (the chain cut takes it). */
struct cont_ramp_rec;
const cont_ramp_rec *lead_ramp_rec();
