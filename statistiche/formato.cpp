#include "statistiche/formato.hpp"
