/*
** nc_double.cpp -- the NC command group stands aside here (a link-time wrap,
** tests/tests.cmake): these tests need the command table, not NC.
*/
int dbl_nc_cut_menu_loop() asm("__wrap__Z16nc_cut_menu_loopv");
int dbl_nc_cut_menu_loop() { return 1; }
int dbl_nc_form_defaults() asm("__wrap__Z16nc_form_defaultsv");
int dbl_nc_form_defaults() { return 0; }
