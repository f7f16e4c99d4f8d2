// The HV driver's exported interface.
#pragma once
