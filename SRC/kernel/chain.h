/*
** chain.h -- chains of entity references.
*/
#pragma once

void chain_init();
