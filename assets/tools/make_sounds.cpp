// Synthesises the game's two sounds into the given folder:
//   aggiusta.wav  a short wooden snap of a piece settling (about 0.15 s)
//   applausi.wav  applause of a small crowd (about 2.5 s)
// Mono, 16-bit PCM, 22050 Hz. Deterministic: the same bytes on every build.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

// A fixed generator, so the sounds never change between builds.
struct Noise {
    uint32_t state = 0x12345678u;
    double next()   // uniform in [-1, 1)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return double(state) / 2147483648.0 - 1.0;
    }
    double unit() { return (next() + 1) / 2; }
};

void normalise(std::vector<double>& s, double peak)
{
    double top = 0;
    for (double v : s)
        top = std::max(top, std::abs(v));
    if (top > 0)
        for (double& v : s)
            v *= peak / top;
}

bool writeWav(const std::string& path, const std::vector<double>& samples)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto u32 = [&](uint32_t v) { out.put(char(v)).put(char(v >> 8)).put(char(v >> 16)).put(char(v >> 24)); };
    auto u16 = [&](uint16_t v) { out.put(char(v)).put(char(v >> 8)); };
    const uint32_t bytes = uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);   // PCM
    u16(1);   // mono
    u32(kRate);
    u32(kRate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (double v : samples)
        u16(uint16_t(int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767))));
    return bool(out);
}

// A piece clicking into place: a bright tick, a short wooden knock and a
// soft low thump, all gone within a tenth of a second.
std::vector<double> snap()
{
    Noise noise;
    std::vector<double> s(size_t(kRate * 0.15));
    double lowPass = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / kRate;
        lowPass += 0.35 * (noise.next() - lowPass);
        const double tick = lowPass * std::exp(-t / 0.0025);
        const double knock = 0.55 * std::sin(2 * kPi * 1250 * t) * std::exp(-t / 0.018) +
                             0.30 * std::sin(2 * kPi * 2150 * t + 0.7) * std::exp(-t / 0.010);
        const double thump = 0.45 * std::sin(2 * kPi * 190 * t) * std::exp(-t / 0.030);
        const double attack = std::min(1.0, t / 0.0008);   // no hard click at the very start
        s[i] = attack * (tick + knock + thump);
    }
    normalise(s, 0.7);
    return s;
}

// Applause: many hands clapping at random, each clap a band-limited burst of
// noise; the crowd swells in and fades out.
std::vector<double> applause()
{
    Noise noise;
    const double seconds = 2.6;
    std::vector<double> s(size_t(kRate * seconds), 0.0);
    const int clappers = 14;
    for (int c = 0; c < clappers; ++c) {
        const double rate = 3.2 + 1.6 * noise.unit();            // claps per second
        const double brightness = 0.25 + 0.35 * noise.unit();     // low-pass coefficient
        const double loudness = 0.5 + 0.5 * noise.unit();
        double t = 0.05 * noise.unit();
        while (t < seconds - 0.05) {
            const size_t start = size_t(t * kRate);
            const double decay = 0.010 + 0.012 * noise.unit();
            const double gain = loudness * (0.7 + 0.3 * noise.unit());
            double lp = 0, prev = 0;
            for (size_t k = 0; k < size_t(0.08 * kRate) && start + k < s.size(); ++k) {
                const double tt = double(k) / kRate;
                lp += brightness * (noise.next() - lp);
                const double hp = lp - prev;   // drop the rumble: claps are bright
                prev = lp;
                s[start + k] += gain * (0.6 * lp + 0.8 * hp) * std::exp(-tt / decay) * std::min(1.0, tt / 0.0015);
            }
            t += (1.0 / rate) * (0.8 + 0.4 * noise.unit());
        }
    }
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / kRate;
        const double swell = std::min(1.0, t / 0.25);
        const double fade = t > seconds - 0.9 ? std::pow((seconds - t) / 0.9, 1.5) : 1.0;
        s[i] *= swell * fade;
    }
    normalise(s, 0.6);
    return s;
}

}   // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "uso: make-sounds CARTELLA\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (!writeWav(folder + "/aggiusta.wav", snap()) || !writeWav(folder + "/applausi.wav", applause())) {
        std::fprintf(stderr, "make-sounds: non riesco a scrivere in %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
