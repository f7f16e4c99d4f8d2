// An open book as the book keywords give it: lengths in inches, levels 0 to 255, angles in degrees.
#pragma once

namespace synth {

struct BookSpec {
    char binding =
        0;  // 0: no book; 'v': pages left and right of a binding column; 'h': above and below a row
    double curlHeight = 0, curlWidth = 0;     // the paper lifts to curlHeight at the binding over curlWidth
    double gutterWidth = 0, gutterDepth = 0;  // darkened up to gutterDepth levels at the binding
    bool angled = false;                      // pageangle= given
    double angle0 = 0, angle1 = 0;
};

}  // namespace synth
