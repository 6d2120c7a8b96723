/*
 * Declares a type without data, whose one declared member is a constructor.
 */
#pragma once

class TUtilities {
public:
    TUtilities();
};
